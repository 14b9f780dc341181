// SPDX-License-Identifier: MIT
#include "host/Interrupt.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <vector>

namespace host {
namespace {

volatile std::sig_atomic_t g_signal = 0;
// Both ends of a pipe that a caught signal writes to, so that a wait in poll() ends with it;
// -1 until the handlers are installed.
int g_wake[2] = {-1, -1};

void onSignal(int signal) {
    if (g_signal == 0) {
        g_signal = signal;
    }
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] ssize_t n = ::write(g_wake[1], &byte, 1); // a full pipe wakes all the same
    errno = saved;
}

constexpr int kCaught[] = {SIGINT, SIGTERM, SIGHUP};

} // namespace

void catchInterrupts() {
    if (g_wake[0] < 0 && ::pipe2(g_wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        g_wake[0] = g_wake[1] = -1;
    }
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // Calls in progress go on: the run notices at its next step, and the libraries below it
    // need not cope with EINTR. The host's own waits on the world outside end through the pipe.
    action.sa_flags = SA_RESTART;
    for (int signal : kCaught) {
        sigaction(signal, &action, nullptr);
    }
    std::signal(SIGXFSZ, SIG_IGN);
}

int interruption() {
    return g_signal;
}

Wait waitUntilReady(int fd, short events, std::chrono::milliseconds limit) {
    pollfd entry{fd, events, 0};
    return waitUntilReady(std::span<pollfd>(&entry, 1), limit);
}

Wait waitUntilReady(std::span<pollfd> fds, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    std::vector<pollfd> all(fds.begin(), fds.end());
    all.push_back({g_wake[0], POLLIN, 0});
    for (;;) {
        if (g_signal != 0) {
            return Wait::Interrupted;
        }
        int timeout = -1;
        if (limit.count() >= 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            timeout = static_cast<int>(std::max<long long>(0, left.count()));
        }
        const int n = ::poll(all.data(), all.size(), timeout);
        if (g_signal != 0) {
            return Wait::Interrupted;
        }
        bool ready = false;
        for (std::size_t i = 0; i < fds.size(); ++i) {
            fds[i].revents = all[i].revents;
            ready = ready || all[i].revents != 0;
        }
        if (n > 0 && ready) {
            return Wait::Ready;
        }
        if (n == 0) {
            return Wait::TimedOut;
        }
        if (n < 0 && errno != EINTR) {
            return Wait::Ready; // let the call that follows say what is wrong
        }
    }
}

std::string signalName(int signal) {
    switch (signal) {
    case SIGINT:
        return "SIGINT";
    case SIGTERM:
        return "SIGTERM";
    case SIGHUP:
        return "SIGHUP";
    default:
        return "signal " + std::to_string(signal);
    }
}

} // namespace host
