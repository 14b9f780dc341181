// SPDX-License-Identifier: MIT
// Display links: an action called once every frameInterval refreshes of the display.
#ifndef QUILLMERE_PLATFORM_CADISPLAYLINK_H
#define QUILLMERE_PLATFORM_CADISPLAYLINK_H

#include "platform/NSObject.h"
#include "platform/NSRunLoop.h"

#include <functional>
#include <memory>

class CADisplayLink : public NSObject, private quillmere::platform::RunLoopSource {
public:
    using Action = std::function<void(CADisplayLink* link)>;

    // A display link calling target->action(link) (the sender converts to S*: NSObject, void
    // or CADisplayLink). It fires once added to a run loop. The caller owns it; destroying it
    // invalidates it.
    template <class T, class C, class S>
    static std::unique_ptr<CADisplayLink> displayLinkWithTarget(T* target, void (C::*action)(S*));
    static std::unique_ptr<CADisplayLink> displayLinkWithTarget(Action action);

    // Fires once every `interval` refreshes; values below 1 are ignored. 1 at creation.
    void setFrameInterval(NSInteger interval);
    NSInteger frameInterval() const { return frameInterval_; }
    // Schedules the link in `runLoop` for `mode`, leaving the run loop or mode it was in.
    void addToRunLoop(NSRunLoop* runLoop, NSRunLoopMode mode);
    void removeFromRunLoop(NSRunLoop* runLoop, NSRunLoopMode mode);
    // Stops the link for good: it leaves its run loop and lets go of its target and action.
    void invalidate();
    bool isValid() const { return static_cast<bool>(action_); }
    // The run loop's clock at the refresh that fired last, and the length of one refresh.
    NSTimeInterval timestamp() const { return timestamp_; }
    NSTimeInterval duration() const { return duration_; }

    ~CADisplayLink() override;

private:
    explicit CADisplayLink(Action action);
    void tick(NSTimeInterval now) override;

    std::shared_ptr<Action> action_;
    NSInteger frameInterval_ = 1;
    NSInteger refreshesWaited_ = 0;
    NSTimeInterval timestamp_ = 0;
    NSTimeInterval duration_ = 0;
};

template <class T, class C, class S>
std::unique_ptr<CADisplayLink> CADisplayLink::displayLinkWithTarget(T* target,
                                                                    void (C::*action)(S*)) {
    return displayLinkWithTarget([target, action](CADisplayLink* link) {
        S* sender = link;
        (target->*action)(sender);
    });
}

#endif
