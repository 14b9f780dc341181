// SPDX-License-Identifier: MIT
#include "host/ChildProcess.h"

#include "host/Interrupt.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace host {

ChildProcess ChildProcess::spawn(const std::string& program, const std::vector<std::string>& args,
                                 std::array<int, 3> streams, int& error) {
    std::vector<char*> argv;
    for (const std::string& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str())); // posix_spawn does not write to them
    }
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (int stream = 0; stream < 3; ++stream) {
        const int given = streams[static_cast<std::size_t>(stream)];
        if (given == kNull) {
            posix_spawn_file_actions_addopen(&actions, stream, "/dev/null",
                                             stream == 0 ? O_RDONLY : O_WRONLY, 0);
        } else if (given >= 0) {
            posix_spawn_file_actions_adddup2(&actions, given, stream);
        }
    }
    // In a process group of its own, so the terminal's Ctrl-C reaches the host alone, which
    // then stops the child itself; and with SIGPIPE as a program expects it, not as the host
    // ignores it (and SIGXFSZ likewise).
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGXFSZ);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        error = rc;
        return ChildProcess();
    }
    return ChildProcess(pid);
}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        stop();
        pid_ = std::exchange(other.pid_, -1);
    }
    return *this;
}

namespace {

// The child's wait status once it has ended; nothing while it runs.
std::optional<int> reap(pid_t pid) {
    int status = 0;
    pid_t done;
    while ((done = ::waitpid(pid, &status, WNOHANG)) < 0 && errno == EINTR) {
    }
    return done == 0 ? std::nullopt : std::optional<int>(status);
}

// How often a wait looks at the child: nothing tells a poll() of its ending.
constexpr std::chrono::milliseconds kChildLookEvery{10};

} // namespace

std::optional<int> ChildProcess::wait(std::chrono::milliseconds limit) {
    if (pid_ <= 0) {
        return 0;
    }
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (std::optional<int> status = reap(pid_)) {
            pid_ = -1;
            return status;
        }
        auto step = kChildLookEvery;
        if (limit.count() >= 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                return std::nullopt;
            }
            step = std::min(step, left);
        }
        if (waitUntilReady(-1, 0, step) == Wait::Interrupted) {
            return std::nullopt;
        }
    }
}

void ChildProcess::stop() {
    if (pid_ <= 0) {
        return;
    }
    ::kill(-pid_, SIGTERM);
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    while (!reap(pid_) && std::chrono::steady_clock::now() < end) {
        ::usleep(5000);
    }
    // The group's stragglers too, and the child itself if it is still there.
    ::kill(-pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
}

} // namespace host
