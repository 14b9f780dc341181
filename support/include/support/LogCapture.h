// SPDX-License-Identifier: MIT
// Every line the system log receives while a capture lives, in order, for the tests of any area
// to read the module's and the platform's log lines from. Lines may come from any thread.
#ifndef QUILLMERE_TESTS_SUPPORT_LOG_CAPTURE_H
#define QUILLMERE_TESTS_SUPPORT_LOG_CAPTURE_H

#include "platform/NSLog.h"

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

class LogCapture {
public:
    // The sink is installed only once the members it writes to exist.
    LogCapture() {
        previous_ = NSLogSetSink([this](std::string_view line) {
            std::lock_guard lock(mutex_);
            lines_.emplace_back(line);
        });
    }
    ~LogCapture() { NSLogSetSink(std::move(previous_)); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // A copy, taken under the lock, so a line arriving meanwhile cannot move it.
    std::vector<std::string> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    // The lines that start with `prefix`.
    std::vector<std::string> startingWith(std::string_view prefix) const {
        std::vector<std::string> found;
        std::lock_guard lock(mutex_);
        for (const auto& line : lines_) {
            if (line.starts_with(prefix)) {
                found.push_back(line);
            }
        }
        return found;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        lines_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
    NSLogSink previous_;
};

} // namespace testsupport

#endif
