/*
 * Writes a run's frames as PNG files, a video or both, and clears up after a run that fails.
 * open() has to succeed before record() is given frames; after the last one, finish() completes
 * the video, or discard() drops it. Errors travel as strings, where an empty one means success.
 */
#include "host/Recording.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>

namespace host {
namespace fs = std::filesystem;

std::string OutputFolder::prepare(const std::string& dir) {
    path_ = dir;
    std::error_code ec;
    if (!fs::exists(path_, ec)) {
        created_ = fs::create_directories(path_, ec);
        if (ec) {
            return "cannot create output folder " + dir + ": " + ec.message();
        }
    } else if (!fs::is_directory(path_, ec)) {
        return "cannot write frames into " + dir + ": it is not a folder";
    }
    // Creating a real file also catches a read-only file system. It is unlinked again so that the
    // folder still counts as empty.
    const fs::path probe = path_ / ".quillmere-write-test";
    int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        // Copied first, since the file calls in discardIfUnused() may overwrite errno.
        const std::string why = std::strerror(errno);
        discardIfUnused();
        return "cannot write frames into " + dir + ": " + why;
    }
    ::close(fd);
    ::unlink(probe.c_str());
    return {};
}

void OutputFolder::discardIfUnused() {
    std::error_code ec;
    if (created_ && fs::is_empty(path_, ec)) {
        // Only the last folder goes: when a/b/c was made whole, a and b stay.
        fs::remove(path_, ec);
    }
    created_ = false;
}

std::string Recording::open() {
    std::string error;
    if (!options_.video.empty()) {
        // An interval of 2 gives a video of 30 frames per second.
        video_ = VideoEncoder::open(options_.video, static_cast<std::uint32_t>(options_.width),
                                    static_cast<std::uint32_t>(options_.height),
                                    60.0 / options_.frameInterval, error);
        if (!video_) {
            return error;
        }
    }
    if (!options_.outDir.empty()) {
        error = folder_.prepare(options_.outDir);
    }
    return error;
}

// A still number overrides the step. A step of 3 picks frames 1, 4 and 7; it must not be 0.
bool Recording::picks(int number) const {
    return !options_.outDir.empty() &&
           (options_.still ? number == *options_.still : (number - 1) % options_.every == 0);
}

// When the PNG fails, the frame is neither counted nor passed to the video.
std::string Recording::record(int number, const std::uint8_t* rgba, int width, int height) {
    if (picks(number)) {
        std::string failure =
            writePng(folder_.path() / frameFileName(number, options_.frames), rgba,
                     static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
        if (!failure.empty()) {
            return failure;
        }
        ++pngs_;
    }
    return video_ ? video_->writeFrame(rgba) : std::string();
}

std::string Recording::finish() {
    return video_ ? video_->finish() : std::string();
}

void Recording::discard() {
    video_.reset(); // an unfinished video is removed
    folder_.discardIfUnused();
}

std::string Recording::written() const {
    std::string what;
    if (!options_.outDir.empty()) {
        what = std::to_string(pngs_) + " PNG frame" + (pngs_ == 1 ? "" : "s") + " in " +
               options_.outDir;
    }
    if (video_) {
        what += (what.empty() ? "" : " and ") + std::string("the video ") + options_.video;
    }
    return what;
}

} // namespace host
