// SPDX-License-Identifier: MIT
#include "platform/NSTimer.h"

#include <memory>
#include <utility>

namespace {
// Timers count as due this close to their fire date, so an interval of n refreshes fires on
// the n-th refresh despite rounding in either sum.
constexpr NSTimeInterval kTolerance = 1e-7;
// The shortest interval a timer repeats at.
constexpr NSTimeInterval kMinimumInterval = 1e-4;
} // namespace

NSTimer::NSTimer(NSTimeInterval interval, Action action, std::any userInfo, bool repeats)
    : interval_(interval > kMinimumInterval ? interval : kMinimumInterval),
      action_(std::make_shared<Action>(std::move(action))), userInfo_(std::move(userInfo)),
      repeats_(repeats) {}

NSTimer::~NSTimer() = default;

std::unique_ptr<NSTimer> NSTimer::scheduledTimerWithTimeInterval(NSTimeInterval interval,
                                                                 Action action, std::any userInfo,
                                                                 bool repeats) {
    std::unique_ptr<NSTimer> timer(
        new NSTimer(interval, std::move(action), std::move(userInfo), repeats));
    NSRunLoop* runLoop = NSRunLoop::currentRunLoop();
    timer->fireDate_ = runLoop->currentTime() + timer->interval_;
    timer->attach(runLoop, NSDefaultRunLoopMode);
    return timer;
}

void NSTimer::invalidate() {
    detach();
    action_.reset();
}

void NSTimer::tick(NSTimeInterval now) {
    if (!action_ || fireDate_ > now + kTolerance)
        return;
    if (repeats_) {
        // A timer that fell behind fires once and skips the dates it missed.
        do
            fireDate_ += interval_;
        while (fireDate_ <= now + kTolerance);
    }
    std::shared_ptr<Action> action = action_; // the call may invalidate or destroy the timer
    if (!repeats_)
        invalidate();
    (*action)(this);
}
