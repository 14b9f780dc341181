// SPDX-License-Identifier: MIT
#include "TestSupport.h"
#include "platform/NSLog.h"

#include <gtest/gtest.h>
#include <mutex>
#include <new>
#include <regex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

TEST(LogTest, SinkGetsOneLinePerCallWithOneTrailingNewlineRemoved) {
    LogCapture log;
    NSLog("failed to make complete framebuffer object %x\n", 0x8cd6);
    NSLog("%s %s", "llvmpipe", "OpenGL ES 3.2");
    NSLog("two newlines\n\n");
    NSLog("%s", "");
    std::string big(3000, 'x');
    NSLog("%s!", big.c_str());
    ASSERT_EQ(log.lines().size(), 5u);
    EXPECT_EQ(log.lines()[0], "failed to make complete framebuffer object 8cd6");
    EXPECT_EQ(log.lines()[1], "llvmpipe OpenGL ES 3.2");
    EXPECT_EQ(log.lines()[2], "two newlines\n");
    EXPECT_EQ(log.lines()[3], "");
    EXPECT_EQ(log.lines()[4], big + "!");
}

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
    NSLogSetSink({});
    EXPECT_EQ(first, (std::vector<std::string>{"one", "three"}));
    EXPECT_EQ(second, (std::vector<std::string>{"two"}));
}

TEST(LogTest, DefaultSinkWritesTimestampProcessNameAndPidToStderr) {
    testing::internal::CaptureStderr();
    NSLog("hello %d\n", 42);
    NSLog("second");
    std::string out = testing::internal::GetCapturedStderr();
    std::string pattern = R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} platform_tests\[)" +
                          std::to_string(getpid()) + R"(\] hello 42\n)" +
                          R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} platform_tests\[\d+\] second\n)";
    EXPECT_TRUE(std::regex_match(out, std::regex(pattern))) << out;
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
    EXPECT_TRUE(std::regex_match(out, std::regex(R"(\d{4}-.* platform_tests\[\d+\] passed on\n)")))
        << out;

    NSLogSetSink([](std::string_view) { throw std::bad_alloc(); });
    EXPECT_NO_THROW(NSLog("lost"));
    NSLogSetSink(std::move(previous));
}

TEST(LogTest, ConcurrentCallersEachGetWholeLines) {
    std::mutex mutex;
    std::vector<std::string> lines;
    NSLogSink previous = NSLogSetSink([&](std::string_view m) {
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
    NSLogSetSink(std::move(previous));
    ASSERT_EQ(lines.size(), 400u);
    for (const auto& line : lines)
        EXPECT_TRUE(std::regex_match(line, std::regex(R"(thread \d line \d+)"))) << line;
}

} // namespace
