// SPDX-License-Identifier: MIT
// Hands a fuzz input to a loader that takes a path: the bytes go into one in-memory file per
// process, rewritten for every input, and the loader opens it through /proc/self/fd.
#ifndef QUILLMERE_FUZZ_INPUT_H
#define QUILLMERE_FUZZ_INPUT_H

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace quillmere::fuzz {

inline const char* inputPath(const std::uint8_t* data, std::size_t size) {
    static const int fd = memfd_create("quillmere-fuzz", MFD_CLOEXEC);
    static const std::string path = "/proc/self/fd/" + std::to_string(fd);
    if (fd < 0 || ::ftruncate(fd, 0) != 0 ||
        (size > 0 && ::pwrite(fd, data, size, 0) != static_cast<ssize_t>(size))) {
        std::abort();
    }
    return path.c_str();
}

// A broken promise of a loader is a crash, so the fuzzer keeps the input.
inline void require(bool condition) {
    if (!condition) {
        __builtin_trap();
    }
}

} // namespace quillmere::fuzz

#endif
