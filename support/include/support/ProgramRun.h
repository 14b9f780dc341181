// SPDX-License-Identifier: MIT
// Runs a program as a user would, without a shell, and keeps what it prints.
#ifndef QUILLMERE_TESTS_SUPPORT_PROGRAM_RUN_H
#define QUILLMERE_TESTS_SUPPORT_PROGRAM_RUN_H

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

namespace testsupport {

struct RunOptions {
    std::filesystem::path workDir; // empty: the test's own
    // "NAME=value" sets NAME for the program; "NAME" alone takes it away.
    std::vector<std::string> environment;
    // Both streams into ProgramRun::out, as the program interleaved them; else err apart.
    bool mergeErrors = true;
    // Standard streams (0, 1, 2) the program starts without, as after `2>&-`.
    std::vector<int> closedStreams = {};
};

struct ProgramRun {
    int status = -1;       // the exit status; -1 when the program could not start or did not exit
    int signal = 0;        // the signal that ended it, when one did
    bool timedOut = false; // it was still running at the wait's limit, and was killed
    std::string out;
    std::string err;
};

// A program started and not yet waited for. One let go of unwaited is killed and waited for.
class RunningProgram {
public:
    // Starts `program` (a path) with `args`, its stdin /dev/null. A program that cannot start
    // gives a run whose wait() tells why.
    RunningProgram(const std::string& program, const std::vector<std::string>& args,
                   const RunOptions& options = {});
    ~RunningProgram();
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;

    pid_t pid() const { return pid_; }
    // Whether it is still running (not yet ended, or ended and not yet waited for: false).
    bool alive() const;
    // Sends the program `signal`.
    void signal(int signal) const;
    // Waits for it to end and gives what it did. One still running after `limit` is killed
    // (SIGKILL), and its run says it timed out.
    ProgramRun wait(std::chrono::milliseconds limit = std::chrono::hours(1));

private:
    using File = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;
    File out_;
    File err_;
    pid_t pid_ = -1;
    std::string failure_;
};

// The words that start `program` (a path): itself, or, for a program of a cross build (an ELF
// file for the machine the test itself is built for), the emulator that ctest runs the tests
// under and it (QUILLMERE_TEST_EMULATOR; the machine's kernel cannot start such programs). Both
// runners below start programs this way.
std::vector<std::string> commandFor(const std::string& program);

// Runs `program` (a path) with `args`, its stdin /dev/null, and waits for it to end.
ProgramRun runProgram(const std::string& program, const std::vector<std::string>& args,
                      const RunOptions& options = {});

// Runs `program` with `args` with its stdout and stderr on a terminal `columns` wide, and gives
// what it printed there (in `out`, carriage returns dropped).
ProgramRun runOnTerminal(const std::string& program, const std::vector<std::string>& args,
                         unsigned short columns);

// The lines of what a program printed that start with `prefix`: "quillmere: " picks the host's
// own lines from among the module's log lines.
std::vector<std::string> linesStartingWith(const std::string& text, const std::string& prefix);

} // namespace testsupport

#endif
