// SPDX-License-Identifier: MIT
// One run of the host once the module is loaded: find its controller class, show it in a
// window or offscreen, drive the animation and record what was asked for.
#ifndef QUILLMERE_HOST_SESSION_H
#define QUILLMERE_HOST_SESSION_H

#include "host/HostOptions.h"

#include <string>

namespace host {

// Returns the process's exit status; every failure has printed one message.
int runSession(const HostOptions& options, const std::string& modulePath);

} // namespace host

#endif
