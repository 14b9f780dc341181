// SPDX-License-Identifier: MIT
// Frames written while the next ones render: each frame is copied into one of a few buffers,
// which are reused, so memory stays flat however long the run; PNG frames are encoded on worker
// threads and put in place in their order (the folder always holds frames 1 to k, whole); the
// video is fed, in order, by a thread of its own. The run's thread renders meanwhile and waits
// only when every buffer is in use.
//
// Signals stay the run's thread's: the writers block them, and a signal ends every wait here.
// Stopped, the writers drop what they have not written and give up a PNG between two rows.
#ifndef QUILLMERE_HOST_FRAME_WRITERS_H
#define QUILLMERE_HOST_FRAME_WRITERS_H

#include "host/FrameFiles.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace host {

class FrameWriters {
public:
    // Where frame `number` (from 1) goes as a PNG.
    using PngPath = std::function<std::filesystem::path(int number)>;

    // `video` (or null) outlives the writers. `pngThreads` PNG encoders (at least one).
    FrameWriters(PngPath pngPath, VideoEncoder* video, unsigned pngThreads);
    // Stops (below).
    ~FrameWriters();
    FrameWriters(const FrameWriters&) = delete;
    FrameWriters& operator=(const FrameWriters&) = delete;

    // The number of PNG encoders for a machine of `cores` cores, which the renderer shares.
    static unsigned threadsFor(unsigned cores);

    // Copies frame `number` (rows bottom first, as read back) into a free buffer, waiting for
    // one, and hands it on: to a PNG encoder when `png`, and to the video when there is one.
    // Returns "", or the first failure of any frame so far; "" also when a signal ended the wait
    // (interruption() says so).
    std::string submit(int number, const std::uint8_t* rgbaBottomUp, int width, int height,
                       bool png);
    // Waits until every frame handed on is written, or a signal comes. Returns "", or the first
    // failure.
    std::string finish();
    // Stops the writers at once and waits for them: frames not yet written are dropped.
    void stop();

    // PNG frames put in place so far.
    int pngsWritten() const;
    // The mean time a writer took for one frame (encoding and writing a PNG, or sending it to
    // the video), in milliseconds; 0 before any.
    double writingMeanMs() const;
    unsigned threads() const { return static_cast<unsigned>(threads_.size()); }

private:
    struct Job {
        int number = 0;
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        std::vector<std::uint8_t> pixels;
        std::uint64_t pngTurn = 0; // its place among the PNG frames
        int uses = 0;              // writers that have still to take it
    };

    void encodePngs();
    void feedVideo();
    // Under the lock: one writer is done with `job`, which took `ms` and ended with `failure`.
    void done(Job* job, double ms, const std::string& failure);

    PngPath pngPath_;
    VideoEncoder* video_;
    std::vector<std::unique_ptr<Job>> buffers_;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Job*> free_;
    std::deque<Job*> pngs_;
    std::deque<Job*> videoFrames_;
    std::uint64_t pngsHanded_ = 0;  // turns given out
    std::uint64_t nextPngTurn_ = 0; // the turn whose file goes in place next
    int pngsWritten_ = 0;
    double writingMs_ = 0;
    int writings_ = 0;
    std::string failure_;
    std::atomic<bool> stopping_{false};

    std::vector<std::thread> threads_;
};

} // namespace host

#endif
