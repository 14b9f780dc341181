// SPDX-License-Identifier: MIT
#include "host/Snapshot.h"

#include "host/FrameFiles.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>

namespace host {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kPrefix = "quillmere-";
constexpr std::string_view kSuffix = ".png";

// The number of a picture's name, or 0 for another name.
int numberOf(const std::string& name) {
    if (name.size() <= kPrefix.size() + kSuffix.size() || !name.starts_with(kPrefix) ||
        !name.ends_with(kSuffix)) {
        return 0;
    }
    const char* begin = name.data() + kPrefix.size();
    const char* end = name.data() + name.size() - kSuffix.size();
    int number = 0;
    const auto [ptr, ec] = std::from_chars(begin, end, number);
    return ec == std::errc() && ptr == end && number > 0 ? number : 0;
}

// Moves `from` to `to` unless `to` exists: false with errno EEXIST then. A file system without
// the no-replace rename links the name instead, which fails as well where the name is taken.
bool moveUnlessTaken(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    if (::link(from.c_str(), to.c_str()) != 0)
        return false;
    ::unlink(from.c_str());
    return true;
}

} // namespace

std::string snapshotName(int number) {
    char name[32];
    std::snprintf(name, sizeof name, "quillmere-%04d.png", number);
    return name;
}

int Snapshots::firstFreeNumber() const {
    int highest = 0;
    std::error_code error;
    for (fs::directory_iterator entry(folder_, error), end; !error && entry != end;
         entry.increment(error)) {
        highest = std::max(highest, numberOf(entry->path().filename().string()));
    }
    return highest + 1;
}

std::string Snapshots::save(const std::uint8_t* rgbaBottomUp, std::uint32_t width,
                            std::uint32_t height, std::string& error) {
    // Written whole under a name of this process's own, then given its number.
    const fs::path written = folder_ / (".quillmere-" + std::to_string(::getpid()) + ".png");
    error = writePng(written, rgbaBottomUp, width, height);
    if (!error.empty())
        return "";
    if (next_ == 0)
        next_ = firstFreeNumber();
    for (;; ++next_) {
        const std::string name = snapshotName(next_);
        if (moveUnlessTaken(written, folder_ / name)) {
            ++next_;
            return name;
        }
        if (errno != EEXIST) {
            error = "cannot write " + (folder_ / name).string() + ": " + std::strerror(errno);
            std::error_code ignored;
            fs::remove(written, ignored);
            return "";
        }
    }
}

} // namespace host
