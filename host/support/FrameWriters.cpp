// SPDX-License-Identifier: MIT
#include "host/FrameWriters.h"

#include "common/AtomicFile.h"
#include "host/Interrupt.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

namespace host {
namespace {

using Clock = std::chrono::steady_clock;

// How often a wait of the run's thread looks for a signal: a signal wakes no condition variable.
constexpr std::chrono::milliseconds kLookEvery{20};

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A writer thread takes none of the signals that stop a run: they reach the run's thread, which
// stops the writers. A thread starts with its maker's signal mask, so the signals are blocked on
// the run's thread while the writers are made: blocked by each writer itself as it starts, a
// signal sent before a writer ran (on a busy machine, long after it was made) would be taken
// there, and a run's thread waiting for it would never know.
class StopSignalsBlocked {
public:
    StopSignalsBlocked() {
        sigset_t stops;
        sigemptyset(&stops);
        for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
            sigaddset(&stops, signal);
        }
        pthread_sigmask(SIG_BLOCK, &stops, &previous_);
    }
    ~StopSignalsBlocked() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
    StopSignalsBlocked(const StopSignalsBlocked&) = delete;
    StopSignalsBlocked& operator=(const StopSignalsBlocked&) = delete;

private:
    sigset_t previous_;
};

// Below the renderer's threads: a frame being drawn is what the run waits for, a frame being
// written is not (until every buffer is full), so writing takes the cores rendering leaves.
void yieldToTheRenderer() {
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 10);
}

} // namespace

unsigned FrameWriters::threadsFor(unsigned cores) {
    // Half the machine: the renderer's own threads take the rest. A PNG of a frame takes about
    // as long to encode as the frame takes to render on four threads.
    return std::clamp(cores / 2, 1u, 4u);
}

FrameWriters::FrameWriters(PngPath pngPath, VideoEncoder* video, unsigned pngThreads)
    : pngPath_(std::move(pngPath)), video_(video) {
    pngThreads = pngPath_ ? std::max(pngThreads, 1u) : 0;
    // One buffer for each writer at work, one being filled, one waiting: enough that the run's
    // thread seldom waits, few enough that memory stays a few frames.
    const std::size_t count = pngThreads + (video_ != nullptr ? 1 : 0) + 2;
    for (std::size_t i = 0; i < count; ++i) {
        buffers_.push_back(std::make_unique<Job>());
        free_.push_back(buffers_.back().get());
    }
    const StopSignalsBlocked writersTakeNoStops;
    for (unsigned i = 0; i < pngThreads; ++i) {
        threads_.emplace_back([this] { encodePngs(); });
    }
    if (video_ != nullptr) {
        threads_.emplace_back([this] { feedVideo(); });
    }
}

FrameWriters::~FrameWriters() {
    stop();
}

void FrameWriters::stop() {
    {
        // Under the lock: a writer between its look at stopping_ and its wait would otherwise
        // miss the notification and wait for ever.
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    for (std::thread& thread : threads_) {
        if (thread.joinable()) {
            thread.join();
        }
    }
}

std::string FrameWriters::submit(int number, const std::uint8_t* rgbaBottomUp, int width,
                                 int height, bool png) {
    png = png && pngPath_;
    if (!png && video_ == nullptr) {
        return {};
    }
    Job* job = nullptr;
    {
        std::unique_lock lock(mutex_);
        while (free_.empty() && failure_.empty() && interruption() == 0) {
            changed_.wait_for(lock, kLookEvery);
        }
        if (!failure_.empty() || interruption() != 0) {
            return failure_;
        }
        job = free_.back();
        free_.pop_back();
    }
    job->number = number;
    job->width = static_cast<std::uint32_t>(width);
    job->height = static_cast<std::uint32_t>(height);
    const std::size_t bytes = std::size_t{job->width} * job->height * 4;
    // The same size frame after frame: the buffer keeps its memory.
    job->pixels.resize(bytes);
    std::memcpy(job->pixels.data(), rgbaBottomUp, bytes);
    {
        std::lock_guard lock(mutex_);
        job->uses = (png ? 1 : 0) + (video_ != nullptr ? 1 : 0);
        if (png) {
            job->pngTurn = pngsHanded_++;
            pngs_.push_back(job);
        }
        if (video_ != nullptr) {
            videoFrames_.push_back(job);
        }
    }
    changed_.notify_all();
    return {};
}

std::string FrameWriters::finish() {
    std::unique_lock lock(mutex_);
    while (free_.size() < buffers_.size() && failure_.empty() && interruption() == 0) {
        changed_.wait_for(lock, kLookEvery);
    }
    return failure_;
}

void FrameWriters::encodePngs() {
    yieldToTheRenderer();
    std::vector<std::uint8_t> png; // kept from frame to frame
    for (;;) {
        Job* job = nullptr;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [this] { return stopping_ || !pngs_.empty(); });
            if (stopping_) {
                return;
            }
            job = pngs_.front();
            pngs_.pop_front();
        }
        const auto start = Clock::now();
        const std::filesystem::path path = pngPath_(job->number);
        std::string failure =
            encodePng(path, job->pixels.data(), job->width, job->height, png, &stopping_);
        // Put in place in the frames' order, each once the one before it is.
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return stopping_ || nextPngTurn_ == job->pngTurn; });
        if (stopping_) {
            return;
        }
        if (failure.empty()) {
            lock.unlock();
            quillmere::common::writeFileAtomically(path, png, failure);
            lock.lock();
        }
        ++nextPngTurn_;
        pngsWritten_ += failure.empty() ? 1 : 0;
        done(job, millisecondsSince(start), failure);
    }
}

void FrameWriters::feedVideo() {
    for (;;) {
        Job* job = nullptr;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [this] { return stopping_ || !videoFrames_.empty(); });
            if (stopping_) {
                return;
            }
            job = videoFrames_.front();
            videoFrames_.pop_front();
        }
        const auto start = Clock::now();
        const std::string failure = video_->writeFrame(job->pixels.data());
        std::lock_guard lock(mutex_);
        done(job, millisecondsSince(start), failure);
    }
}

void FrameWriters::done(Job* job, double ms, const std::string& failure) {
    writingMs_ += ms;
    ++writings_;
    if (failure_.empty()) {
        failure_ = failure;
    }
    if (--job->uses == 0) {
        free_.push_back(job);
    }
    changed_.notify_all();
}

int FrameWriters::pngsWritten() const {
    std::lock_guard lock(mutex_);
    return pngsWritten_;
}

double FrameWriters::writingMeanMs() const {
    std::lock_guard lock(mutex_);
    return writings_ > 0 ? writingMs_ / writings_ : 0.0;
}

} // namespace host
