// SPDX-License-Identifier: MIT
#include "platform/NSLog.h"

#include "platform/backend/Backend.h"

#include <cstdarg>
#include <cstdio>
#include <memory>
#include <mutex>
#include <new>
#include <string>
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
        try {
            large.resize(static_cast<size_t>(size) + 1);
            std::vsnprintf(large.data(), large.size(), format, again);
            large.resize(static_cast<size_t>(size));
            message = large;
        } catch (const std::bad_alloc&) {
            // No memory for the whole line: its beginning, which vsnprintf left in `small`.
            message = std::string_view(small, sizeof small - 1);
        }
    }
    va_end(again);
    if (!message.empty() && message.back() == '\n')
        message.remove_suffix(1);

    std::shared_ptr<const NSLogSink> sink;
    {
        std::lock_guard lock(sinkMutex());
        sink = sinkSlot();
    }
    // A log call throws nothing at its callers, however the sink fares: without memory to
    // deliver it, the line is lost.
    try {
        if (sink)
            (*sink)(message);
        else
            quillmere::platform::backend::writeSystemLog(message);
    } catch (const std::bad_alloc&) {
    }
}

void NSLogWriteDefault(std::string_view message) {
    quillmere::platform::backend::writeSystemLog(message);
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
