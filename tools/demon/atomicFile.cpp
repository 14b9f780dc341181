/*
 * Fills a uniquely named sibling of the target and makes the rename the last step, so a reader of
 * the target name meets the old content or the new, not a half-written file.
 */
#include "tools/demon/atomicFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillmere::tools {

bool writeFileAtomically(const std::filesystem::path& path, const std::vector<uint8_t>& bytes,
                         std::string& error) {
    std::string temp = path.string() + ".XXXXXX";
    int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        error = "cannot write " + path.string() + ": " + std::strerror(errno);
        return false;
    }
    // mkstemp makes the file 0600; a model or image is for everyone to read.
    ::fchmod(fd, 0644);
    size_t done = 0;
    // A write may take fewer bytes than asked, so the loop resumes at the first unwritten byte.
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += size_t(n);
    }
    // Taken before close, which can overwrite errno.
    int savedErrno = errno;
    bool ok = done == bytes.size();
    // A close error is recorded only after a complete write, so the first failure is the one
    // reported.
    if (::close(fd) != 0 && ok) {
        ok = false;
        savedErrno = errno;
    }
    if (ok && ::rename(temp.c_str(), path.c_str()) != 0) {
        ok = false;
        savedErrno = errno;
    }
    if (!ok) {
        ::unlink(temp.c_str());
        error = "cannot write " + path.string() + ": " + std::strerror(savedErrno);
    }
    return ok;
}

} // namespace quillmere::tools
