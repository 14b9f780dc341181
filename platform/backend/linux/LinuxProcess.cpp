// SPDX-License-Identifier: MIT
// The process on Linux: the system log is stderr, binaries are found through the dynamic
// linker's own records, and the main thread sleeps until a refresh is due.
#include "platform/backend/Backend.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <ctime>
#include <dlfcn.h>
#include <link.h>
#include <string>
#include <sys/time.h>
#include <thread>
#include <unistd.h>

namespace quillmere::platform::backend {
namespace {

void writeAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
}

} // namespace

void writeSystemLog(std::string_view message) {
    timeval now{};
    gettimeofday(&now, nullptr);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    char stamp[64];
    size_t stampSize = strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    char prefix[160];
    int prefixSize =
        std::snprintf(prefix, sizeof prefix, "%.*s.%03ld %s[%ld] ", static_cast<int>(stampSize),
                      stamp, static_cast<long>(now.tv_usec / 1000), program_invocation_short_name,
                      static_cast<long>(getpid()));
    std::string line;
    line.reserve(static_cast<size_t>(prefixSize) + message.size() + 1);
    line.append(prefix, static_cast<size_t>(prefixSize > 0 ? prefixSize : 0));
    line.append(message);
    line.push_back('\n');
    // One write per line, so lines of concurrent threads do not interleave.
    writeAll(STDERR_FILENO, line.data(), line.size());
}

std::string binaryPathOf(const void* address) {
    Dl_info info{};
    link_map* map = nullptr;
    if (::dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0)
        return {};
    // The executable's own entry carries an empty name in the link map.
    if (map != nullptr && map->l_name != nullptr && map->l_name[0] != '\0')
        return map->l_name;
    return executablePath();
}

std::string executablePath() {
    char buffer[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0)
        return {};
    return std::string(buffer, static_cast<size_t>(n));
}

void waitForRefresh(std::chrono::steady_clock::time_point due) {
    std::this_thread::sleep_until(due);
}

} // namespace quillmere::platform::backend
