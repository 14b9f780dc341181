// SPDX-License-Identifier: MIT
// A program the host starts and owns until it has ended.
#ifndef QUILLMERE_HOST_CHILD_PROCESS_H
#define QUILLMERE_HOST_CHILD_PROCESS_H

#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace host {

// A child process that its owner waits for. One let go of without waiting is stopped (below),
// so no child outlives the host's use of it or is left a zombie.
class ChildProcess {
public:
    // What a child gets as each of its standard streams: a descriptor of ours, or one of these.
    static constexpr int kInherit = -1; // the host's own stream
    static constexpr int kNull = -2;    // /dev/null

    // Starts `program` (a path: nothing is searched) with `args` as its argv, the program's name
    // first, and `streams` as its stdin, stdout and stderr, in a process group of its own (the
    // terminal's signals are for the host, which stops its children itself). Returns a child that
    // is not running(), with `error` set to the errno value, when it cannot be started.
    static ChildProcess spawn(const std::string& program, const std::vector<std::string>& args,
                              std::array<int, 3> streams, int& error);

    ChildProcess() = default;
    ChildProcess(ChildProcess&& other) noexcept : pid_(std::exchange(other.pid_, -1)) {}
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess() { stop(); }

    bool running() const { return pid_ > 0; }
    // The child's process (and process group) id, or -1.
    pid_t id() const { return pid_; }
    // Waits for the child to end and returns its wait status (as waitpid() gives it); nothing
    // when a signal stops the run first (waitUntilReady) or `limit` passes, the child still
    // running then.
    std::optional<int> wait(std::chrono::milliseconds limit = std::chrono::milliseconds(-1));
    // Stops the child and the programs it started (its process group) and waits for them:
    // asked with SIGTERM, then, if they have not ended within a grace of half a second, with
    // SIGKILL, so a child that ignores the request cannot keep the host waiting.
    void stop();

private:
    explicit ChildProcess(pid_t pid) : pid_(pid) {}
    pid_t pid_ = -1;
};

} // namespace host

#endif
