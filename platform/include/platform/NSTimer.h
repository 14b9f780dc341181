// SPDX-License-Identifier: MIT
// Timers: an action called when the run loop's clock reaches the fire date, once or repeating.
#ifndef QUILLMERE_PLATFORM_NSTIMER_H
#define QUILLMERE_PLATFORM_NSTIMER_H

#include "platform/NSObject.h"
#include "platform/NSRunLoop.h"

#include <any>
#include <functional>
#include <memory>

class NSTimer : public NSObject, private quillmere::platform::RunLoopSource {
public:
    using Action = std::function<void(NSTimer* timer)>;

    // A timer on the current run loop in NSDefaultRunLoopMode, first firing `interval` seconds
    // from now, then every `interval` when it repeats (a one-shot timer invalidates itself once
    // fired). An interval that is not above 0.0001 s (zero, negative, NaN) is 0.0001 s. The
    // caller owns it; destroying it invalidates it. The action gets the timer as its sender:
    // target->action(timer).
    template <class T, class C, class S>
    static std::unique_ptr<NSTimer> scheduledTimerWithTimeInterval(NSTimeInterval interval,
                                                                   T* target, void (C::*action)(S*),
                                                                   std::any userInfo, bool repeats);
    static std::unique_ptr<NSTimer> scheduledTimerWithTimeInterval(NSTimeInterval interval,
                                                                   Action action, std::any userInfo,
                                                                   bool repeats);

    // Stops the timer for good: it leaves its run loop and lets go of its target and action.
    void invalidate();
    bool isValid() const { return static_cast<bool>(action_); }
    NSTimeInterval timeInterval() const { return interval_; }
    NSTimeInterval fireDate() const { return fireDate_; }
    const std::any& userInfo() const { return userInfo_; }
    bool repeats() const { return repeats_; }

    ~NSTimer() override;

private:
    NSTimer(NSTimeInterval interval, Action action, std::any userInfo, bool repeats);
    void tick(NSTimeInterval now) override;

    NSTimeInterval interval_;
    NSTimeInterval fireDate_ = 0;
    std::shared_ptr<Action> action_;
    std::any userInfo_;
    bool repeats_;
};

template <class T, class C, class S>
std::unique_ptr<NSTimer> NSTimer::scheduledTimerWithTimeInterval(NSTimeInterval interval, T* target,
                                                                 void (C::*action)(S*),
                                                                 std::any userInfo, bool repeats) {
    return scheduledTimerWithTimeInterval(
        interval,
        [target, action](NSTimer* timer) {
            S* sender = timer;
            (target->*action)(sender);
        },
        std::move(userInfo), repeats);
}

#endif
