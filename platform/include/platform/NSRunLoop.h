// SPDX-License-Identifier: MIT
// The run loop: the main thread's loop of display refreshes, which fires timers and display
// links and lets windows take their events.
//
// One tick is one refresh of the display: the window system's events are taken, the clock
// moves on by a refresh, and the sources of the tick's mode (due timers, display links that have
// waited their frame interval) fire in the order they were added. Offscreen, the display is a
// virtual one at 60 Hz that runs as fast as the machine renders (the clock then counts refreshes,
// not seconds of real time) or paced in real time; an on-screen window sets its display's rate and
// real-time pacing.
#ifndef QUILLMERE_PLATFORM_NSRUNLOOP_H
#define QUILLMERE_PLATFORM_NSRUNLOOP_H

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

using NSTimeInterval = double;
using NSInteger = long;
using NSRunLoopMode = std::string_view;
inline constexpr NSRunLoopMode NSDefaultRunLoopMode = "kCFRunLoopDefaultMode";

class NSRunLoop;

namespace quillmere::platform {

// What a run loop fires: a timer or a display link. Each is in at most one run loop and mode
// at a time, and leaves it when invalidated or destroyed.
class RunLoopSource {
public:
    RunLoopSource() = default;
    RunLoopSource(const RunLoopSource&) = delete;
    RunLoopSource& operator=(const RunLoopSource&) = delete;
    virtual ~RunLoopSource();

protected:
    friend class ::NSRunLoop;
    void attach(NSRunLoop* runLoop, NSRunLoopMode mode);
    void detach();
    NSRunLoop* runLoop() const { return runLoop_; }
    // Called by the run loop at each tick in the source's mode. The source may be destroyed
    // by what it calls.
    virtual void tick(NSTimeInterval now) = 0;

private:
    NSRunLoop* runLoop_ = nullptr;
};

} // namespace quillmere::platform

class NSRunLoop {
public:
    // The calling thread's run loop (made on first use, alive until the thread ends).
    static NSRunLoop* currentRunLoop();

    enum class Pacing {
        AsFastAsPossible, // no waiting; the clock moves one refresh per tick
        RealTime,         // each tick waits for its refresh; the clock is real time
    };

    // Runs in `mode` until stop() is called (a window stops it when it closes).
    void run(NSRunLoopMode mode = NSDefaultRunLoopMode);
    // Runs `ticks` refreshes in `mode`, fewer when stopped before.
    void runForTicks(std::uint64_t ticks, NSRunLoopMode mode = NSDefaultRunLoopMode);
    // Makes the running loop return after the current tick. Before a run, it does nothing.
    void stop();
    bool isRunning() const { return running_; }

    Pacing pacing() const { return pacing_; }
    void setPacing(Pacing pacing);
    double refreshRate() const { return refreshRate_; }
    // Refreshes per second of the display (positive; others are ignored).
    void setRefreshRate(double hertz);
    // Refreshes (ticks) run so far.
    std::uint64_t refreshCount() const { return refreshes_; }
    // The run loop's clock in seconds, 0 before the first tick.
    NSTimeInterval currentTime() const { return now_; }

    // Called at the start of every tick, before anything fires (windows take their events
    // here). Returns a handle for removeTickObserver.
    std::uint64_t addTickObserver(std::function<void()> observer);
    void removeTickObserver(std::uint64_t handle);

    NSRunLoop(const NSRunLoop&) = delete;
    NSRunLoop& operator=(const NSRunLoop&) = delete;
    ~NSRunLoop();

private:
    friend class quillmere::platform::RunLoopSource;
    NSRunLoop() = default;
    void tick(NSRunLoopMode mode);
    void advanceClock();

    struct Entry {
        quillmere::platform::RunLoopSource* source;
        std::string mode;
    };
    std::vector<Entry> sources_; // a slot goes null when its source leaves during a tick
    struct Observer {
        std::uint64_t handle;
        std::function<void()> call;
    };
    std::vector<Observer> observers_;
    std::uint64_t nextObserver_ = 1;
    bool running_ = false;
    bool stopRequested_ = false;
    int ticking_ = 0;
    Pacing pacing_ = Pacing::AsFastAsPossible;
    double refreshRate_ = 60;
    std::uint64_t refreshes_ = 0;
    NSTimeInterval now_ = 0;
    // Real-time pacing counts from here, and from the refresh count at the moment it began.
    std::chrono::steady_clock::time_point paceStart_;
    std::uint64_t paceStartRefresh_ = 0;
    NSTimeInterval paceStartTime_ = 0;
};

#endif
