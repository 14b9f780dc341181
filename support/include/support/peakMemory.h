// SPDX-License-Identifier: MIT
// How much memory a piece of work makes the process hold at its peak: the work runs in a forked
// child, which reports how far its peak resident size rose above what it held before. Resident
// size counts what was touched, under AddressSanitizer too (with its shadow), so it measures what
// a load costs a machine; address-space limits cannot be used, as the sanitizer reserves
// terabytes of it.
#ifndef QUILLMERE_TESTS_PEAK_MEMORY_H
#define QUILLMERE_TESTS_PEAK_MEMORY_H

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace quillmere::fixtures {

struct MeasuredRun {
    int result = -1;           // what the work returned
    long long peakGrowth = -1; // bytes
};

namespace detail {

// A field of /proc/self/status in bytes ("VmRSS", "VmHWM").
inline long long statusBytes(const char* field) {
    std::FILE* f = std::fopen("/proc/self/status", "r");
    char line[256];
    long long kib = -1;
    const std::size_t length = std::strlen(field);
    while (f != nullptr && std::fgets(line, sizeof line, f) != nullptr) {
        if (std::strncmp(line, field, length) == 0 && line[length] == ':') {
            std::sscanf(line + length + 1, "%lld", &kib);
        }
    }
    if (f != nullptr) {
        std::fclose(f);
    }
    return kib < 0 ? -1 : kib * 1024;
}

} // namespace detail

inline MeasuredRun measurePeak(const std::function<int()>& work) {
    int fds[2];
    if (::pipe(fds) != 0) {
        throw std::runtime_error("pipe");
    }
    std::fflush(nullptr);
    pid_t child = ::fork();
    if (child < 0) {
        throw std::runtime_error("fork");
    }
    if (child == 0) {
        ::close(fds[0]);
        // The peak starts again from what the child holds now ("5": reset the peak).
        int clear = ::open("/proc/self/clear_refs", O_WRONLY);
        if (clear >= 0) {
            (void)!::write(clear, "5", 1);
            ::close(clear);
        }
        MeasuredRun run;
        long long before = detail::statusBytes("VmRSS");
        run.result = work();
        run.peakGrowth = detail::statusBytes("VmHWM") - before;
        (void)!::write(fds[1], &run, sizeof run);
        ::_exit(0);
    }
    ::close(fds[1]);
    MeasuredRun run;
    ssize_t got = ::read(fds[0], &run, sizeof run);
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (got != static_cast<ssize_t>(sizeof run) || !WIFEXITED(status)) {
        throw std::runtime_error("the measured work did not finish");
    }
    return run;
}

} // namespace quillmere::fixtures

#endif
