// SPDX-License-Identifier: MIT
// An anonymous in-memory file with a path the loaders can open, for fixtures that are made,
// cut and patched many times per test.
#ifndef QUILLMERE_TESTS_MEM_FILE_H
#define QUILLMERE_TESTS_MEM_FILE_H

#include <cstdint>
#include <stdexcept>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace quillmere::fixtures {

class MemFile {
public:
    MemFile() : fd_(memfd_create("quillmere-fixture", MFD_CLOEXEC)) {
        if (fd_ < 0) {
            throw std::runtime_error("memfd_create");
        }
        path_ = "/proc/self/fd/" + std::to_string(fd_);
    }
    ~MemFile() { ::close(fd_); }
    MemFile(const MemFile&) = delete;
    MemFile& operator=(const MemFile&) = delete;

    // Replaces the content with the first length bytes of bytes (all of them by default).
    const char* set(const std::vector<std::uint8_t>& bytes, std::size_t length = SIZE_MAX) {
        length = std::min(length, bytes.size());
        if (::ftruncate(fd_, 0) != 0 || (length > 0 && ::pwrite(fd_, bytes.data(), length, 0) !=
                                                           static_cast<ssize_t>(length))) {
            throw std::runtime_error("memfd write");
        }
        return path_.c_str();
    }

private:
    int fd_;
    std::string path_;
};

} // namespace quillmere::fixtures

#endif
