#include "platform/NSLog.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <sys/time.h>
#include <unistd.h>
#include <utility>

namespace {

// Both live to the very end of the process (never destroyed), so that destructors of other
// static objects can still log.
std::mutex& sinkMutex() {
    static auto* mutex = new std::mutex;
    return *mutex;
}

// Held through a shared_ptr so a message is delivered outside the lock: a sink that logs, or a
// sink replaced while another thread is inside it, then neither deadlocks nor dangles.
std::shared_ptr<const NSLogSink>& sinkSlot() {
    static auto* sink = new std::shared_ptr<const NSLogSink>;
    return *sink;
}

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

void defaultSink(std::string_view message) {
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

} // namespace

void NSLog(const char* format, ...) {
    char small[512];
    std::string large;
    std::va_list args;
    va_start(args, format);
    std::va_list again;
    va_copy(again, args);
    int size = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    std::string_view message;
    if (size < 0) {
        message = "(unformattable log message)";
    } else if (static_cast<size_t>(size) < sizeof small) {
        message = std::string_view(small, static_cast<size_t>(size));
    } else {
        large.resize(static_cast<size_t>(size) + 1);
        std::vsnprintf(large.data(), large.size(), format, again);
        large.resize(static_cast<size_t>(size));
        message = large;
    }
    va_end(again);
    if (!message.empty() && message.back() == '\n')
        message.remove_suffix(1);

    std::shared_ptr<const NSLogSink> sink;
    {
        std::lock_guard lock(sinkMutex());
        sink = sinkSlot();
    }
    if (sink)
        (*sink)(message);
    else
        defaultSink(message);
}

NSLogSink NSLogSetSink(NSLogSink sink) {
    std::shared_ptr<const NSLogSink> next;
    if (sink)
        next = std::make_shared<const NSLogSink>(std::move(sink));
    std::shared_ptr<const NSLogSink> previous;
    {
        std::lock_guard lock(sinkMutex());
        previous = std::exchange(sinkSlot(), std::move(next));
    }
    return previous ? *previous : NSLogSink{};
}
