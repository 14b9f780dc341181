// SPDX-License-Identifier: MIT
// What a run records: PNG frames into a folder and a video, as its options ask.
#ifndef QUILLMERE_HOST_RECORDING_H
#define QUILLMERE_HOST_RECORDING_H

#include "common/UniqueFd.h"
#include "host/FrameFiles.h"
#include "host/FrameWriters.h"
#include "host/HostOptions.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace host {

// The folder frames are written into, held for one run: while it holds the folder, another run
// that asks for it is refused, so no folder ever holds a mix of two runs' frames. Remembers
// whether the run made it, so a run that fails before writing anything leaves no trace.
class OutputFolder {
public:
    OutputFolder() = default;
    OutputFolder(const OutputFolder&) = delete;
    OutputFolder& operator=(const OutputFolder&) = delete;
    ~OutputFolder() { release(); }

    // Makes `dir` (and its parents) and takes it for this run. Returns "", or what went wrong
    // (it cannot be made or written, or another run holds it).
    std::string prepare(const std::string& dir);
    // Lets the folder go, for other runs to take.
    void release();
    // Lets it go and removes it if this run made it and nothing is in it. True when removed.
    bool discardIfUnused();
    const std::filesystem::path& path() const { return path_; }

private:
    std::string lock(const std::string& dir);

    std::filesystem::path path_;
    bool created_ = false;
    // The lock file, held locked (flock) from prepare() to release(), which removes it.
    quillmere::common::UniqueFd lock_;
};

// Owns the run's outputs. One that fails or is interrupted is discarded: the unfinished video
// goes, and so does the folder when the run made it and wrote nothing into it.
class Recording {
public:
    explicit Recording(const HostOptions& options) : options_(options) {}

    // Starts the video, then prepares the folder. Returns "", or what went wrong.
    std::string open();
    // Whether frame `number` (from 1) is written anywhere: its pixels are needed.
    bool wants(int number) const { return video_ != nullptr || picks(number); }
    // Frame `number` (from 1), its rows bottom row first as they are read back: handed to the
    // writers (FrameWriters.h), as a PNG when the options pick it, and to the video.
    // `rgbaBottomUp` is null for a frame presented without its pixels. Returns "", or what went
    // wrong, with this frame or one before it.
    std::string record(int number, const std::uint8_t* rgbaBottomUp, int width, int height);
    // Waits for the writers, finishes the video and lets the folder go. Returns "", or what
    // went wrong.
    std::string finish();
    // How long writing took, for the summary: ", writing 14.20 ms a frame on 3 threads", or ""
    // when nothing was written.
    std::string writingTime() const;
    // Removes what is unfinished. Returns what it removed ("the unfinished video v.mp4 and the
    // folder out"), or "".
    std::string discard();
    // What was written, for the summary line: "3 PNG frames in out and the video v.mp4".
    std::string written() const;
    // The PNG frames written: "3 PNG frames in out", or "" when none were.
    std::string framesWritten() const;

private:
    bool picks(int number) const;
    std::string pngFrames() const;

    int pngs() const { return writers_ ? writers_->pngsWritten() : 0; }

    const HostOptions& options_;
    std::unique_ptr<VideoEncoder> video_;
    OutputFolder folder_;
    // Let go of before the video and the folder it writes to.
    std::unique_ptr<FrameWriters> writers_;
};

} // namespace host

#endif
