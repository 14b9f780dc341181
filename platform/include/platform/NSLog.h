// SPDX-License-Identifier: MIT
// The system log: one line per call, from any thread.
#ifndef QUILLMERE_PLATFORM_NSLOG_H
#define QUILLMERE_PLATFORM_NSLOG_H

#include <functional>
#include <string_view>

// Writes one line to the system log, printf-style. A format's trailing "\n" does not make an
// empty line. Safe from any thread.
void NSLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A sink receives each message without its final "\n" (one trailing newline removed, if any).
// It may be called from any thread that logs; it may log itself (that message goes to the same
// sink).
using NSLogSink = std::function<void(std::string_view message)>;

// Installs a sink for the process and returns the previous one (empty when it was the
// default). An empty function restores the default sink, which writes
// "YYYY-MM-DD hh:mm:ss.mmm name[pid] message" to stderr in one write.
NSLogSink NSLogSetSink(NSLogSink sink);

// Writes one message as the default sink does, whatever sink is installed: for a sink that
// watches the log and passes the messages on.
void NSLogWriteDefault(std::string_view message);

#endif
