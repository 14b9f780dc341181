// SPDX-License-Identifier: MIT
// Where recorded frames go: PNG files and a video encoded by ffmpeg. Both take frames as the
// platform reads them back, tightly packed RGBA8 rows with the bottom row first, and write them
// top row first without turning the frame over in memory. Neither leaves a half-written file
// behind: a file is written under a temporary name and renamed into place once it is whole.
#ifndef QUILLMERE_HOST_FRAME_FILES_H
#define QUILLMERE_HOST_FRAME_FILES_H

#include "common/AtomicFile.h"
#include "common/UniqueFd.h"
#include "host/ChildProcess.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <sys/uio.h>
#include <vector>

namespace host {

// Encodes the frame at `rgbaBottomUp` as a PNG into `png`, for the file `path` (which names it
// in messages). Returns an empty string on success, else what went wrong; given up, between two
// rows, once `stop` is set.
std::string encodePng(const std::filesystem::path& path, const std::uint8_t* rgbaBottomUp,
                      std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t>& png,
                      const std::atomic<bool>* stop = nullptr);
// Writes one PNG of the frame at `rgbaBottomUp`. Returns an empty string on success, else what
// went wrong.
std::string writePng(const std::filesystem::path& path, const std::uint8_t* rgbaBottomUp,
                     std::uint32_t width, std::uint32_t height);

// The name of frame `number` (from 1) in a run of `total` frames: frame-0001.png, ...
std::string frameFileName(int number, int total);

// The full path of `program` found on PATH, or "" when there is none.
std::string findOnPath(const std::string& program);

enum class VideoFormat { Mp4, Webm, Gif };

// The format a video's file name asks for by its extension (in any case), or nothing.
std::optional<VideoFormat> videoFormatFor(const std::filesystem::path& path);

struct VideoSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const VideoSize&) const = default;
};

// The size of the video made of frames of `width` x `height`: theirs, except in an mp4, whose
// H.264 4:2:0 pictures need even sides: an odd side loses its last column or row (a side of 1
// gains one).
VideoSize videoSizeFor(VideoFormat format, std::uint32_t width, std::uint32_t height);

// The frame rate a video of frames shown at `framesPerSecond` is written at: theirs, except in
// a GIF, whose frame delays are whole hundredths of a second, and which players show at no
// more than 50 frames a second: the nearest rate of 100/n frames a second, n at least 2, with
// frames dropped or repeated so the video lasts as long as the frames do.
double videoFrameRateFor(VideoFormat format, double framesPerSecond);

// ffmpeg's command line, its name first: raw RGBA frames of `width` x `height` at
// `framesPerSecond` read from its standard input, encoded as `format` into the file `output`
// (a path, whatever it looks like: never an option or one of ffmpeg's protocols).
std::vector<std::string> ffmpegArguments(VideoFormat format, std::uint32_t width,
                                         std::uint32_t height, double framesPerSecond,
                                         const std::string& output);

// A running ffmpeg that turns raw frames into FILE (.mp4, .webm or .gif by its extension).
class VideoEncoder {
public:
    // Starts ffmpeg writing to a temporary file beside `path`. Returns nothing and sets
    // `error` when ffmpeg cannot be found or started, refuses frames of this size, or the
    // file's folder cannot be written.
    static std::unique_ptr<VideoEncoder> open(const std::filesystem::path& path,
                                              std::uint32_t width, std::uint32_t height,
                                              double framesPerSecond, std::string& error);
    VideoEncoder(const VideoEncoder&) = delete;
    VideoEncoder& operator=(const VideoEncoder&) = delete;
    // An encoder not finished successfully stops ffmpeg and removes what it wrote.
    ~VideoEncoder();

    // Sends the frame at `rgbaBottomUp` to ffmpeg, top row first. Returns an empty string, or
    // what went wrong (ffmpeg stopped taking frames).
    std::string writeFrame(const std::uint8_t* rgbaBottomUp);
    // Closes the stream, waits for ffmpeg, checks what it wrote (something, and a video of the
    // frames' size where ffprobe can tell) and moves the file into place, unless the run is
    // interrupted meanwhile: a signal ends the wait at once. Returns an empty string, or what
    // went wrong (with ffmpeg's own last words).
    std::string finish();

    // Kills ffmpeg and what it started, from any thread, without waiting: a write to it that
    // waits then fails. The encoder is still to be let go of (or finished, which then fails).
    void cancel() const;

    const std::filesystem::path& path() const { return path_; }
    // True until the video is in place or given up: its temporary file exists.
    bool unfinished() const { return output_.has_value(); }

private:
    VideoEncoder(std::filesystem::path path, std::uint32_t width, std::uint32_t height,
                 quillmere::common::PendingFile output);
    // Whether ffmpeg takes frames of this size. Returns "", or why not.
    std::string checkFramesTaken(const std::string& ffmpeg, std::vector<std::string> args);
    // Starts ffmpeg with its input and messages connected. Returns "", or what went wrong.
    std::string start(const std::string& ffmpeg, const std::vector<std::string>& args);
    // Whether the file ffmpeg wrote holds the video. Returns "", or why not.
    std::string checkWritten() const;
    void abandon();
    // ffmpeg's last line on stderr, or its first (without the names of its parts).
    std::string ffmpegMessage(bool first = false) const;

    std::filesystem::path path_;
    VideoFormat format_ = VideoFormat::Mp4;
    std::string ffprobe_; // "" where there is none to check the video with
    std::size_t rowBytes_ = 0;
    std::size_t rows_ = 0;
    std::vector<iovec> rowBatch_; // the rows of one writev, kept from frame to frame
    // Destroyed in the order an unfinished encoder lets go: ffmpeg's input closed, ffmpeg
    // stopped, its messages dropped, the file it wrote removed.
    std::optional<quillmere::common::PendingFile> output_; // empty once finished or abandoned
    quillmere::common::UniqueFd errors_; // an unnamed temporary file holding ffmpeg's stderr
    ChildProcess ffmpeg_;
    std::atomic<pid_t> ffmpegGroup_{-1}; // for cancel(), which may come from another thread
    quillmere::common::UniqueFd input_;  // ffmpeg's stdin
};

} // namespace host

#endif
