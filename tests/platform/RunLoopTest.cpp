// SPDX-License-Identifier: MIT
#include "platform/CADisplayLink.h"
#include "platform/NSRunLoop.h"
#include "platform/NSTimer.h"

#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

NSRunLoop* runLoop() {
    return NSRunLoop::currentRunLoop();
}

// The tests share the current run loop, and one of them leaves it at 1000 refreshes a second in
// real time. Setting both values before each test keeps that from reaching the next.
class RunLoopTest : public testing::Test {
protected:
    void SetUp() override {
        runLoop()->setPacing(NSRunLoop::Pacing::AsFastAsPossible);
        runLoop()->setRefreshRate(60);
    }
};

// A target as a view is one: a member function taking the sender.
struct Target {
    void drawView(NSObject* sender) { senders.push_back(sender); }
    // Kept only to count the calls and compare identities; the pointers do not own the senders.
    std::vector<NSObject*> senders;
};

// Thirty ticks divide evenly by each interval, giving 30, 15, 10 and 6 calls. The three ticks
// before the link is added must not count towards them.
TEST_F(RunLoopTest, DisplayLinkFiresOncePerFrameIntervalRefreshes) {
    for (NSInteger interval : {1, 2, 3, 5}) {
        Target target;
        auto link = CADisplayLink::displayLinkWithTarget(&target, &Target::drawView);
        link->setFrameInterval(interval);
        EXPECT_EQ(link->frameInterval(), interval);
        runLoop()->runForTicks(3);
        EXPECT_TRUE(target.senders.empty()) << "not fired before it is added to a run loop";
        link->addToRunLoop(runLoop(), NSDefaultRunLoopMode);
        runLoop()->runForTicks(30);
        ASSERT_EQ(target.senders.size(), static_cast<size_t>(30 / interval)) << interval;
        EXPECT_EQ(target.senders[0], link.get()) << "the link is the sender";
        // The duration is that of one refresh, whatever the frame interval: still 1/60 s at
        // interval 5.
        EXPECT_DOUBLE_EQ(link->duration(), 1.0 / 60);
    }
}

TEST_F(RunLoopTest, FrameIntervalBelowOneIsIgnored) {
    int fired = 0;
    auto link = CADisplayLink::displayLinkWithTarget([&](CADisplayLink*) { ++fired; });
    link->setFrameInterval(2);
    link->setFrameInterval(0);
    link->setFrameInterval(-5);
    EXPECT_EQ(link->frameInterval(), 2);
    link->addToRunLoop(runLoop(), NSDefaultRunLoopMode);
    runLoop()->runForTicks(10);
    // The interval stayed at 2 through both rejected values, so ten ticks give five calls.
    EXPECT_EQ(fired, 5);
}

// Intervals of 1, 3 and 4 refreshes must give exactly 24, 8 and 6 calls in 24 ticks. A timer that
// slipped by a refresh through rounding of the summed sixtieths would fall short.
TEST_F(RunLoopTest, RepeatingTimerAtNSixtiethsFiresEveryNRefreshes) {
    for (int n : {1, 3, 4}) {
        Target target;
        const NSTimeInterval interval = (1.0 / 60.0) * static_cast<double>(n);
        auto timer = NSTimer::scheduledTimerWithTimeInterval(interval, &target, &Target::drawView,
                                                             nullptr, true);
        EXPECT_EQ(timer->timeInterval(), interval);
        EXPECT_TRUE(timer->repeats());
        runLoop()->runForTicks(24);
        ASSERT_EQ(target.senders.size(), static_cast<size_t>(24 / n)) << n;
        EXPECT_EQ(target.senders[0], timer.get());
    }
}

TEST_F(RunLoopTest, IntervalsWithoutALengthFireEveryRefresh) {
    // NaN compares false with everything, so a plain "not above zero" check would miss it; it has
    // to end up at the same interval as zero and the negative value.
    for (NSTimeInterval interval : {0.0, -1.0, std::nan("")}) {
        int fired = 0;
        auto timer = NSTimer::scheduledTimerWithTimeInterval(
            interval, [&](NSTimer*) { ++fired; }, nullptr, true);
        EXPECT_EQ(timer->timeInterval(), 0.0001);
        runLoop()->runForTicks(5);
        // A refresh lasts about 167 such intervals, yet the timer fires once per refresh and does
        // not make up for the missed ones.
        EXPECT_EQ(fired, 5) << interval;
    }
}

TEST_F(RunLoopTest, OneShotTimerFiresOnceAndInvalidatesItself) {
    int fired = 0;
    // At 60 refreshes a second 0.05 s is three refreshes: the timer is not yet due after two
    // ticks, and the ten that follow see it fire just once. The user info is made a std::string
    // explicitly, because any_cast needs the exact stored type and a bare literal would be kept as
    // a const char*.
    auto timer = NSTimer::scheduledTimerWithTimeInterval(
        0.05, [&](NSTimer*) { ++fired; }, std::string("info"), false);
    EXPECT_EQ(std::any_cast<std::string>(timer->userInfo()), "info");
    runLoop()->runForTicks(2);
    EXPECT_EQ(fired, 0);
    runLoop()->runForTicks(10);
    EXPECT_EQ(fired, 1);
    EXPECT_FALSE(timer->isValid());
}

TEST_F(RunLoopTest, InvalidatedSourcesNeverFireAndLetGoOfTheirTargets) {
    auto target = std::make_shared<int>(0);
    std::weak_ptr<int> watch = target;
    auto link = CADisplayLink::displayLinkWithTarget([held = target](CADisplayLink*) { ++*held; });
    auto timer = NSTimer::scheduledTimerWithTimeInterval(
        1.0 / 60, [held = target](NSTimer*) { ++*held; }, nullptr, true);
    link->addToRunLoop(runLoop(), NSDefaultRunLoopMode);
    // From here only the two callbacks own the integer, so `watch` shows when they let go of it.
    target.reset();
    runLoop()->runForTicks(4);
    // Link and timer add one each per tick: 2 x 4 = 8.
    EXPECT_EQ(*watch.lock(), 8);

    link->invalidate();
    timer->invalidate();
    // The link and the timer objects are both still alive here, so it is invalidate and not their
    // destruction that frees the callbacks.
    EXPECT_TRUE(watch.expired()) << "invalidate drops the reference to the target";
    EXPECT_FALSE(link->isValid());
    EXPECT_FALSE(timer->isValid());
    link->addToRunLoop(runLoop(), NSDefaultRunLoopMode); // an invalid link stays out
    runLoop()->runForTicks(4);
}

TEST_F(RunLoopTest, SourcesMayStopInvalidateOrDestroyThemselvesWhileFiring) {
    std::unique_ptr<CADisplayLink> link;
    std::unique_ptr<CADisplayLink> replacement;
    std::unique_ptr<NSTimer> timer;
    int linkFired = 0;
    int replacementFired = 0;
    int timerFired = 0;
    // The callback destroys the link that is calling it and then goes on using its captures, so
    // the callable must outlive the link until it returns.
    link = CADisplayLink::displayLinkWithTarget([&](CADisplayLink*) {
        ++linkFired;
        // As a view restarting its loop from a tick: the old link goes, a new one comes.
        link.reset();
        replacement = CADisplayLink::displayLinkWithTarget([&](CADisplayLink*) {
            if (++replacementFired == 3)
                runLoop()->stop();
        });
        replacement->addToRunLoop(runLoop(), NSDefaultRunLoopMode);
    });
    link->addToRunLoop(runLoop(), NSDefaultRunLoopMode);
    timer = NSTimer::scheduledTimerWithTimeInterval(
        1.0 / 60,
        [&](NSTimer* self) {
            ++timerFired;
            self->invalidate();
        },
        nullptr, true);
    const std::uint64_t before = runLoop()->refreshCount();
    // This run has no tick limit; only the replacement's third call ends it. On tick 1 the link
    // and the timer fire and go away, and on ticks 2 to 4 the replacement fires, which makes four
    // refreshes.
    runLoop()->run();
    EXPECT_EQ(linkFired, 1);
    EXPECT_EQ(replacementFired, 3) << "stop returns after the tick that asked";
    EXPECT_EQ(timerFired, 1);
    EXPECT_EQ(runLoop()->refreshCount() - before, 4u) << "the new link starts on the next tick";
    EXPECT_FALSE(runLoop()->isRunning());
}

TEST_F(RunLoopTest, RunForTicksAndModes) {
    int defaultFired = 0;
    int otherFired = 0;
    auto inDefault = CADisplayLink::displayLinkWithTarget([&](CADisplayLink*) { ++defaultFired; });
    auto inOther = CADisplayLink::displayLinkWithTarget([&](CADisplayLink*) { ++otherFired; });
    inDefault->addToRunLoop(runLoop(), NSDefaultRunLoopMode);
    inOther->addToRunLoop(runLoop(), "tracking");
    const std::uint64_t before = runLoop()->refreshCount();
    const NSTimeInterval start = runLoop()->currentTime();
    runLoop()->runForTicks(6);
    runLoop()->runForTicks(2, "tracking");
    // Ticks count in whichever mode they run: 6 + 2 = 8. The links fire only in their own mode,
    // hence 6 and 2 calls below.
    EXPECT_EQ(runLoop()->refreshCount() - before, 8u);
    EXPECT_NEAR(runLoop()->currentTime() - start, 8.0 / 60, 1e-9)
        << "as fast as possible, the clock counts refreshes";
    EXPECT_EQ(defaultFired, 6);
    EXPECT_EQ(otherFired, 2);
    inOther->removeFromRunLoop(runLoop(), "tracking");
    runLoop()->runForTicks(2, "tracking");
    EXPECT_EQ(otherFired, 2);
    runLoop()->stop(); // before a run: no effect on the next one
    runLoop()->runForTicks(3);
    // Only the three new default-mode ticks add to the six; the four run in "tracking" left this
    // link alone.
    EXPECT_EQ(defaultFired, 9);
}

TEST_F(RunLoopTest, RealTimePacingStillFiresEveryRefresh) {
    // At this rate five refreshes last about 5 ms, so waiting in real time hardly slows the test.
    runLoop()->setRefreshRate(1000);
    runLoop()->setPacing(NSRunLoop::Pacing::RealTime);
    int fired = 0;
    auto link = CADisplayLink::displayLinkWithTarget([&](CADisplayLink*) { ++fired; });
    link->addToRunLoop(runLoop(), NSDefaultRunLoopMode);
    const NSTimeInterval start = runLoop()->currentTime();
    runLoop()->runForTicks(5);
    EXPECT_EQ(fired, 5);
    // Only the direction is checked, since the exact time passed depends on the machine's
    // scheduling.
    EXPECT_GT(runLoop()->currentTime(), start);
}

TEST_F(RunLoopTest, TickObserversRunFirstAndMayRemoveThemselves) {
    std::vector<int> order;
    auto link = CADisplayLink::displayLinkWithTarget([&](CADisplayLink*) { order.push_back(2); });
    link->addToRunLoop(runLoop(), NSDefaultRunLoopMode);
    // Declared ahead of the observer, which captures it by reference and reads it only on a later
    // tick, once it has been assigned.
    std::uint64_t handle = 0;
    handle = runLoop()->addTickObserver([&] {
        order.push_back(1);
        // On tick 2 the observer's entry is the third, so it removes itself while being called.
        // The link still fires on that tick, and tick 3 adds only the link's 2.
        if (order.size() > 2)
            runLoop()->removeTickObserver(handle);
    });
    runLoop()->runForTicks(3);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 1, 2, 2}));
}

} // namespace
