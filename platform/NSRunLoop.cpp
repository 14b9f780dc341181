// SPDX-License-Identifier: MIT
#include "platform/NSRunLoop.h"

#include "platform/backend/Backend.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

namespace quillmere::platform {

// Drives a thread's timed sources and tick observers from one loop. run and runForTicks repeat
// tick, which calls the observers, moves the clock by one refresh in advanceClock, then ticks the
// attached sources of the matching mode with the new time. Callbacks may attach, detach or run the
// loop again, so a tick walks the lists by index, removals during it merely blank their entry, and
// the outermost tick erases the blanks at its end. A source and its loop point at each other, and
// whichever is destroyed first undoes the link. Nothing here locks, so a loop belongs to its own
// thread.
RunLoopSource::~RunLoopSource() {
    detach();
}

void RunLoopSource::attach(NSRunLoop* runLoop, NSRunLoopMode mode) {
    // Leaving the old loop first keeps a source to one entry; a null loop thus just detaches.
    detach();
    if (runLoop == nullptr)
        return;
    runLoop_ = runLoop;
    runLoop->sources_.push_back({this, std::string(mode)});
}

void RunLoopSource::detach() {
    if (runLoop_ == nullptr)
        return;
    auto& sources = runLoop_->sources_;
    auto found = std::find_if(sources.begin(), sources.end(),
                              [this](const auto& entry) { return entry.source == this; });
    if (found != sources.end()) {
        // During a tick the slot is emptied rather than erased, so the tick's walk stays valid.
        if (runLoop_->ticking_ > 0)
            found->source = nullptr;
        else
            sources.erase(found);
    }
    runLoop_ = nullptr;
}

} // namespace quillmere::platform

NSRunLoop* NSRunLoop::currentRunLoop() {
    thread_local std::unique_ptr<NSRunLoop> runLoop(new NSRunLoop);
    return runLoop.get();
}

NSRunLoop::~NSRunLoop() {
    for (Entry& entry : sources_)
        if (entry.source != nullptr)
            entry.source->runLoop_ = nullptr;
}

void NSRunLoop::setPacing(Pacing pacing) {
    pacing_ = pacing;
    // Counting restarts from the current moment, refresh and loop time, so now_ neither jumps nor
    // runs back when the pacing changes.
    paceStart_ = std::chrono::steady_clock::now();
    paceStartRefresh_ = refreshes_;
    paceStartTime_ = now_;
}

void NSRunLoop::setRefreshRate(double hertz) {
    if (!(hertz > 0) || !std::isfinite(hertz))
        return;
    refreshRate_ = hertz;
    // Without a fresh start, 120 refreshes counted at 60 Hz as 2 seconds would turn into 4 at 30
    // Hz.
    setPacing(pacing_);
}

std::uint64_t NSRunLoop::addTickObserver(std::function<void()> observer) {
    std::uint64_t handle = nextObserver_++;
    observers_.push_back({handle, std::move(observer)});
    return handle;
}

void NSRunLoop::removeTickObserver(std::uint64_t handle) {
    for (Observer& observer : observers_)
        if (observer.handle == handle)
            observer.handle = 0; // removed after the tick: it may be the one running now
    if (ticking_ == 0)
        std::erase_if(observers_, [](const Observer& o) { return o.handle == 0; });
}

void NSRunLoop::run(NSRunLoopMode mode) {
    stopRequested_ = false;
    bool wasRunning = std::exchange(running_, true);
    while (!stopRequested_)
        tick(mode);
    running_ = wasRunning;
    // Cleared on the way out, so a stop inside a nested run ends that run and not the one around
    // it.
    stopRequested_ = false;
}

void NSRunLoop::runForTicks(std::uint64_t ticks, NSRunLoopMode mode) {
    stopRequested_ = false;
    bool wasRunning = std::exchange(running_, true);
    for (std::uint64_t i = 0; i < ticks && !stopRequested_; ++i)
        tick(mode);
    running_ = wasRunning;
    stopRequested_ = false;
}

void NSRunLoop::stop() {
    if (running_)
        stopRequested_ = true;
}

void NSRunLoop::advanceClock() {
    ++refreshes_;
    const auto sinceStart = static_cast<double>(refreshes_ - paceStartRefresh_) / refreshRate_;
    if (pacing_ == Pacing::AsFastAsPossible) {
        now_ = paceStartTime_ + sinceStart;
        return;
    }
    // Deadlines are absolute, so time lost in one tick is made up in the next.
    auto due = paceStart_ + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                std::chrono::duration<double>(sinceStart));
    if (std::chrono::steady_clock::now() - due > std::chrono::milliseconds(250))
        setPacing(pacing_); // far behind (a debugger, a slow frame): start counting afresh
    quillmere::platform::backend::waitForRefresh(due);
    now_ = std::max(
        now_,
        paceStartTime_ +
            std::chrono::duration<double>(std::chrono::steady_clock::now() - paceStart_).count());
}

void NSRunLoop::tick(NSRunLoopMode mode) {
    ++ticking_;
    // The count is fixed up front, so an observer added during the tick first runs in the next
    // one.
    for (size_t i = 0, count = observers_.size(); i < count; ++i)
        if (observers_[i].handle != 0) {
            auto call = observers_[i].call; // it may remove itself
            call();
        }
    // A stop from an observer skips the clock and the sources of this tick; one from a source lets
    // the remaining sources finish.
    if (!stopRequested_) {
        advanceClock();
        // Sources added by a callback wait for the next tick.
        const size_t count = sources_.size();
        for (size_t i = 0; i < count; ++i)
            if (sources_[i].source != nullptr && sources_[i].mode == mode)
                sources_[i].source->tick(now_);
    }
    if (--ticking_ == 0) {
        std::erase_if(sources_, [](const Entry& e) { return e.source == nullptr; });
        std::erase_if(observers_, [](const Observer& o) { return o.handle == 0; });
    }
}
