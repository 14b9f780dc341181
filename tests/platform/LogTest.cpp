// SPDX-License-Identifier: MIT
#include "TestSupport.h"
#include "platform/NSLog.h"

#include <gtest/gtest.h>
#include <mutex>
#include <new>
#include <regex.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Whether the whole of `text` matches the POSIX extended expression `pattern` (<regex.h>, which
// unlike <regex> adds nothing to the time this file takes to compile).
bool matchesWhole(const std::string& text, const std::string& pattern) {
    // The group keeps an alternation in `pattern` inside both anchors. Without REG_NEWLINE, `^`
    // and `$` match only at the ends of the text, and `.` also matches a newline.
    regex_t expression;
    if (regcomp(&expression, ("^(" + pattern + ")$").c_str(), REG_EXTENDED | REG_NOSUB) != 0) {
        // A failed regcomp leaves nothing to free, so this path returns without regfree.
        ADD_FAILURE() << "not an expression: " << pattern;
        return false;
    }
    const bool matched = regexec(&expression, text.c_str(), 0, nullptr, 0) == 0;
    regfree(&expression);
    return matched;
}

TEST(LogTest, SinkGetsOneLinePerCallWithOneTrailingNewlineRemoved) {
    LogCapture log;
    NSLog("failed to make complete framebuffer object %x\n", 0x8cd6);
    NSLog("%s %s", "llvmpipe", "OpenGL ES 3.2");
    NSLog("two newlines\n\n");
    NSLog("%s", "");
    // The long line shows that nothing is cut off: with the "!" it is 3001 characters.
    std::string big(3000, 'x');
    NSLog("%s!", big.c_str());
    ASSERT_EQ(log.lines().size(), 5u);
    EXPECT_EQ(log.lines()[0], "failed to make complete framebuffer object 8cd6");
    EXPECT_EQ(log.lines()[1], "llvmpipe OpenGL ES 3.2");
    EXPECT_EQ(log.lines()[2], "two newlines\n");
    EXPECT_EQ(log.lines()[3], "");
    EXPECT_EQ(log.lines()[4], big + "!");
}

// The sink returned by a swap is still callable, so "three" reaches `first` directly although the
// second sink is installed by then.
TEST(LogTest, SetSinkReturnsThePreviousOneAndEmptyRestoresTheDefault) {
    std::vector<std::string> first;
    std::vector<std::string> second;
    NSLogSink before = NSLogSetSink([&](std::string_view m) { first.emplace_back(m); });
    EXPECT_FALSE(before) << "the default sink is reported as an empty function";
    NSLog("one");
    NSLogSink returned = NSLogSetSink([&](std::string_view m) { second.emplace_back(m); });
    NSLog("two");
    ASSERT_TRUE(returned);
    returned("three");
    // Both sinks hold references to the local vectors, so the default must be back before the test
    // ends.
    NSLogSetSink({});
    EXPECT_EQ(first, (std::vector<std::string>{"one", "three"}));
    EXPECT_EQ(second, (std::vector<std::string>{"two"}));
}

TEST(LogTest, DefaultSinkWritesTimestampProcessNameAndPidToStderr) {
    testing::internal::CaptureStderr();
    NSLog("hello %d\n", 42);
    NSLog("second");
    std::string out = testing::internal::GetCapturedStderr();
    const std::string stamp = "[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3}";
    // The first line must carry this process's own pid; for the second, any digits do. The pattern
    // also fixes the process name, so it depends on the test binary being called platform_tests.
    const std::string pattern = stamp + " platform_tests\\[" + std::to_string(getpid()) +
                                "\\] hello 42\n" + stamp + " platform_tests\\[[0-9]+\\] second\n";
    EXPECT_TRUE(matchesWhole(out, pattern)) << out;
}

// A sink that watches the log passes lines on to the default one, whatever is installed; and a
// sink that runs out of memory loses its line without throwing at the caller of NSLog.
TEST(LogTest, AWatchingSinkPassesLinesOnAndAFailingOneThrowsNothing) {
    std::vector<std::string> seen;
    NSLogSink previous = NSLogSetSink([&](std::string_view m) {
        seen.emplace_back(m);
        NSLogWriteDefault(m);
    });
    testing::internal::CaptureStderr();
    NSLog("passed %s", "on");
    const std::string out = testing::internal::GetCapturedStderr();
    EXPECT_EQ(seen, std::vector<std::string>{"passed on"});
    EXPECT_TRUE(matchesWhole(out, "[0-9]{4}-.* platform_tests\\[[0-9]+\\] passed on\n")) << out;

    // This replaces the watching sink, and the original one stays in `previous` for the last line
    // to restore.
    NSLogSetSink([](std::string_view) { throw std::bad_alloc(); });
    EXPECT_NO_THROW(NSLog("lost"));
    NSLogSetSink(std::move(previous));
}

TEST(LogTest, ConcurrentCallersEachGetWholeLines) {
    std::mutex mutex;
    std::vector<std::string> lines;
    NSLogSink previous = NSLogSetSink([&](std::string_view m) {
        // The sink locks for itself, so the vector is protected even if NSLog calls it from
        // several threads at once.
        std::lock_guard lock(mutex);
        lines.emplace_back(m);
    });
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 100; ++i)
                NSLog("thread %d line %d", t, i);
        });
    for (auto& thread : threads)
        thread.join();
    // The threads are joined by now, so `lines` is read without the lock. The sink goes back
    // before the ASSERT, which would leave the test early on failure.
    NSLogSetSink(std::move(previous));
    ASSERT_EQ(lines.size(), 400u);
    // Two calls mixed into one line would fail the whole-line match; the order of lines between
    // threads is not checked.
    for (const auto& line : lines)
        EXPECT_TRUE(matchesWhole(line, "thread [0-9] line [0-9]+")) << line;
}

} // namespace
