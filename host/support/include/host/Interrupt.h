// SPDX-License-Identifier: MIT
// The signals that end a run early: Ctrl-C (SIGINT), a plain kill (SIGTERM) and the loss of the
// terminal (SIGHUP). Each is caught from the first line of main on and only noted, so the run
// stops at its next step and removes what it made on the way out, then exits with the
// conventional status 128 + the signal's number.
#ifndef QUILLMERE_HOST_INTERRUPT_H
#define QUILLMERE_HOST_INTERRUPT_H

#include <string>

namespace host {

// Installs the handlers. Call before anything that must be cleaned up is made.
void catchInterrupts();

// The number of the first signal caught, or 0.
int interruption();

// "SIGINT", "SIGTERM", "SIGHUP" (or "signal N").
std::string signalName(int signal);

// 128 + the signal's number.
inline int interruptedStatus(int signal) {
    return 128 + signal;
}

} // namespace host

#endif
