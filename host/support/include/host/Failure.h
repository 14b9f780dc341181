// SPDX-License-Identifier: MIT
// How a run of the host that fails ends: with one message for the user.
#ifndef QUILLMERE_HOST_FAILURE_H
#define QUILLMERE_HOST_FAILURE_H

#include <string>

namespace host {

// Prints "quillmere: <message>" on stderr and returns the exit status of a failed run, 1.
int fail(const std::string& message);

} // namespace host

#endif
