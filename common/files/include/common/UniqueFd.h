// SPDX-License-Identifier: MIT
// File descriptors with one owner each, and writing to them in full.
#ifndef QUILLMERE_COMMON_UNIQUE_FD_H
#define QUILLMERE_COMMON_UNIQUE_FD_H

#include <cstddef>
#include <optional>
#include <utility>

namespace quillmere::common {

// A file descriptor closed when its owner lets go of it.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        reset(other.release());
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int release() { return std::exchange(fd_, -1); }
    // Closes the descriptor held, if any, and holds `fd` instead.
    void reset(int fd = -1);
    // Closes the descriptor now, for a caller that must know: a write the kernel deferred can
    // fail only here. Returns false, with errno set, when it does.
    bool close();

private:
    int fd_ = -1;
};

// Writes all `size` bytes, through short writes and interrupted calls. Returns false, with errno
// set, when a write fails.
bool writeAll(int fd, const void* data, std::size_t size);

struct Pipe {
    UniqueFd read;
    UniqueFd write;
};

// A pipe whose ends are closed in programs this one starts. Nothing, with errno set, on failure.
std::optional<Pipe> makePipe();

} // namespace quillmere::common

#endif
