// SPDX-License-Identifier: MIT
#include "platform/CADisplayLink.h"

#include <memory>
#include <utility>

// Calls an action in step with display refreshes: addToRunLoop attaches the link, tick counts
// refreshes and runs the action once frameInterval_ of them have passed, and invalidate drops the
// action, after which further ticks and adds do nothing.
CADisplayLink::CADisplayLink(Action action)
    : action_(std::make_shared<Action>(std::move(action))) {}

CADisplayLink::~CADisplayLink() = default;

std::unique_ptr<CADisplayLink> CADisplayLink::displayLinkWithTarget(Action action) {
    return std::unique_ptr<CADisplayLink>(new CADisplayLink(std::move(action)));
}

void CADisplayLink::setFrameInterval(NSInteger interval) {
    if (interval >= 1)
        frameInterval_ = interval;
}

void CADisplayLink::addToRunLoop(NSRunLoop* runLoop, NSRunLoopMode mode) {
    if (!action_)
        return;
    refreshesWaited_ = 0;
    attach(runLoop, mode);
}

void CADisplayLink::removeFromRunLoop(NSRunLoop* runLoop, NSRunLoopMode mode) {
    (void)mode;
    if (runLoop != nullptr && this->runLoop() == runLoop)
        detach();
}

void CADisplayLink::invalidate() {
    detach();
    action_.reset();
}

void CADisplayLink::tick(NSTimeInterval now) {
    // With an interval of 2, the first tick after attaching raises the count to 1 and returns; the
    // second reaches 2 and fires.
    if (!action_ || ++refreshesWaited_ < frameInterval_)
        return;
    refreshesWaited_ = 0;
    timestamp_ = now;
    duration_ = 1.0 / runLoop()->refreshRate();
    std::shared_ptr<Action> action = action_; // the call may invalidate or destroy the link
    (*action)(this);
}
