// SPDX-License-Identifier: MIT
// The one way the loaders and the model tool open what they read: a regular file, opened without
// ever waiting. open() on a FIFO that no one writes to blocks until a writer comes, and a FIFO or
// a device has no end to read to, so anything but a regular file is refused before a byte is read.
#ifndef QUILLMERE_ASSETS_REGULAR_FILE_H
#define QUILLMERE_ASSETS_REGULAR_FILE_H

#include <cerrno>
#include <cstddef>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillmere::assets {

class RegularFile {
public:
    // A device is not even opened (opening some has effects of its own); O_NONBLOCK keeps open()
    // from waiting on a FIFO put in the file's place meanwhile, and reads of a regular file
    // ignore it.
    explicit RegularFile(const char* path) {
        struct stat st {};
        if (::stat(path, &st) == 0 && !S_ISREG(st.st_mode)) {
            notRegular_ = true;
            return;
        }
        int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            error_ = errno;
            return;
        }
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            notRegular_ = true;
            ::close(fd);
            return;
        }
        fd_ = fd;
        size_ = static_cast<long long>(st.st_size);
    }
    ~RegularFile() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    RegularFile(const RegularFile&) = delete;
    RegularFile& operator=(const RegularFile&) = delete;

    bool isOpen() const { return fd_ >= 0; }
    // Why the file is not open: a directory, FIFO, socket or device, or else the errno of open().
    bool notRegular() const { return notRegular_; }
    int error() const { return error_; }
    // The size when it was opened.
    long long size() const { return size_; }

    // Up to count bytes from offset, fewer only at the end of the file; -1 on a read error.
    long long read(long long offset, void* dst, std::size_t count) const {
        auto* out = static_cast<unsigned char*>(dst);
        std::size_t done = 0;
        while (done < count) {
            ssize_t got = ::pread(fd_, out + done, count - done, static_cast<off_t>(offset));
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got < 0) {
                return -1;
            }
            if (got == 0) {
                break;
            }
            done += static_cast<std::size_t>(got);
            offset += got;
        }
        return static_cast<long long>(done);
    }

    // Exactly count bytes from offset, or false.
    bool readAt(long long offset, void* dst, std::size_t count) const {
        return read(offset, dst, count) == static_cast<long long>(count);
    }

private:
    int fd_ = -1;
    int error_ = 0;
    bool notRegular_ = false;
    long long size_ = 0;
};

} // namespace quillmere::assets

#endif
