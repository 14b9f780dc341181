// What a run records: PNG frames into a folder and a video, as its options ask.
#ifndef QUILLMERE_HOST_RECORDING_H
#define QUILLMERE_HOST_RECORDING_H

#include "host/FrameFiles.h"
#include "host/HostOptions.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace host {

// The folder frames are written into. Remembers whether the run made it, so a run that fails
// before writing anything leaves no trace.
class OutputFolder {
public:
    // Makes `dir` (and its parents) and proves a file can be created in it. Returns "", or what
    // went wrong.
    std::string prepare(const std::string& dir);
    // Removes the folder if this run made it and nothing is in it.
    void discardIfUnused();
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
    bool created_ = false;
};

// Owns the run's outputs. One that fails or is interrupted is discarded: the unfinished video
// goes, and so does the folder when the run made it and wrote nothing into it.
class Recording {
public:
    explicit Recording(const HostOptions& options) : options_(options) {}

    // Starts the video, then prepares the folder. Returns "", or what went wrong.
    std::string open();
    // Frame `number` (from 1): written as a PNG when the options pick it, and to the video.
    // Returns "", or what went wrong.
    std::string record(int number, const std::uint8_t* rgba, int width, int height);
    // Finishes the video. Returns "", or what went wrong.
    std::string finish();
    void discard();
    // What was written, for the summary line: "3 PNG frames in out and the video v.mp4".
    std::string written() const;

private:
    bool picks(int number) const;

    const HostOptions& options_;
    std::unique_ptr<VideoEncoder> video_;
    OutputFolder folder_;
    int pngs_ = 0;
};

} // namespace host

#endif
