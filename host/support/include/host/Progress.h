// SPDX-License-Identifier: MIT
// Frame timing and what the user sees of it: a progress line while a terminal watches, and
// one summary line at the end.
#ifndef QUILLMERE_HOST_PROGRESS_H
#define QUILLMERE_HOST_PROGRESS_H

#include <chrono>
#include <cstdio>
#include <string>

namespace host {

class FrameStats {
public:
    void add(double milliseconds);
    int count() const { return count_; }
    double meanMs() const { return count_ ? totalMs_ / count_ : 0.0; }
    double worstMs() const { return worstMs_; }

private:
    int count_ = 0;
    double totalMs_ = 0.0;
    double worstMs_ = 0.0;
};

// "frame 37/120, 412 fps" redrawn in place, at most ten times a second, only when `stream` is a
// terminal. `total` 0 means open-ended (a window running until it is closed).
class ProgressLine {
public:
    ProgressLine(std::FILE* stream, int total);
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;
    ~ProgressLine() { clear(); }

    void update(int done);
    void clear();
    bool active() const { return terminal_; }

private:
    using Clock = std::chrono::steady_clock;
    std::FILE* stream_;
    int total_;
    bool terminal_;
    bool shown_ = false;
    Clock::time_point start_ = Clock::now();
    Clock::time_point lastDrawn_{};
};

// "quillmere: 10 frames at 320x240 offscreen, frame time mean 2.10 ms, worst 3.02 ms; wrote ...",
// with `writing` (", writing 1.20 ms a frame on 2 threads", or "") after the frame time. A
// frame's time is the wall time from one frame to the next, recording it included.
std::string summaryLine(const FrameStats& stats, int width, int height, const char* where,
                        const std::string& written, const std::string& writing = "");

} // namespace host

#endif
