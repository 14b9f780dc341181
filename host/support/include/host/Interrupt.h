// SPDX-License-Identifier: MIT
// The signals that end a run early: Ctrl-C (SIGINT), a plain kill (SIGTERM) and the loss of the
// terminal (SIGHUP). Each is caught from the first line of main on and only noted, so the run
// stops at its next step and removes what it made on the way out, then exits with the
// conventional status 128 + the signal's number. A step that waits on something outside the
// host (a pipe to a child that does not read, a child that does not end) waits through
// waitUntilReady(), which ends with the first signal.
#ifndef QUILLMERE_HOST_INTERRUPT_H
#define QUILLMERE_HOST_INTERRUPT_H

#include <chrono>
#include <poll.h>
#include <span>
#include <string>

namespace host {

// Installs the handlers. Call before anything that must be cleaned up is made. A file larger
// than the process may write (ulimit -f) is then a failed write (EFBIG), not the end of the
// process by SIGXFSZ.
void catchInterrupts();

// The number of the first signal caught, or 0.
int interruption();

// "SIGINT", "SIGTERM", "SIGHUP" (or "signal N").
std::string signalName(int signal);

// 128 + the signal's number.
inline int interruptedStatus(int signal) {
    return 128 + signal;
}

enum class Wait { Ready, Interrupted, TimedOut };

// Waits until `fd` is ready for `events` (poll()'s POLLIN, POLLOUT; -1: no descriptor, only the
// time), a signal is caught, or `limit` has passed (negative: no limit). A descriptor that has
// failed (POLLERR, POLLHUP) counts as ready: the call that follows says what went wrong.
Wait waitUntilReady(int fd, short events, std::chrono::milliseconds limit);
// The same for several descriptors (poll()'s entries; one of -1 is left out): Ready when any
// is, with the `revents` of each set as poll() sets them.
Wait waitUntilReady(std::span<pollfd> fds, std::chrono::milliseconds limit);

} // namespace host

#endif
