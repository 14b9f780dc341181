// SPDX-License-Identifier: MIT
#include "host/Recording.h"

#include "host/Interrupt.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace host {
namespace fs = std::filesystem;

namespace {

// Hidden, and gone again when the run lets the folder go.
constexpr const char* kLockName = ".quillmere-lock";

// The cores this process may run on (taskset, a container's limit), not the machine's.
unsigned usableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0) {
        return static_cast<unsigned>(CPU_COUNT(&set));
    }
    return std::thread::hardware_concurrency();
}

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

} // namespace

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
    std::string failure = lock(dir);
    if (!failure.empty()) {
        discardIfUnused();
    }
    return failure;
}

// The lock file also proves that files can be made in the folder. A run that ends lets go of
// it by removing it while still holding it, so a run that opened it just then finds, once it
// holds it, that it is no longer the folder's lock file, and tries again with a new one.
std::string OutputFolder::lock(const std::string& dir) {
    const fs::path file = path_ / kLockName;
    for (int attempt = 0; attempt < 100; ++attempt) {
        quillmere::common::UniqueFd fd(
            ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644));
        if (!fd) {
            return "cannot write frames into " + dir + ": " + std::strerror(errno);
        }
        // A file system without locks holds no run back: only a lock held elsewhere does.
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
            return "cannot write frames into " + dir +
                   ": another run of quillmere is writing frames there";
        }
        struct stat held {
        }, named{};
        if (::fstat(fd.get(), &held) == 0 && ::stat(file.c_str(), &named) == 0 &&
            sameFile(held, named)) {
            lock_ = std::move(fd);
            return {};
        }
    }
    return "cannot write frames into " + dir + ": its lock file keeps changing";
}

void OutputFolder::release() {
    if (lock_) {
        ::unlink((path_ / kLockName).c_str());
        lock_.reset();
    }
}

bool OutputFolder::discardIfUnused() {
    release();
    std::error_code ec;
    const bool removed = created_ && fs::is_empty(path_, ec) && fs::remove(path_, ec);
    created_ = false;
    return removed;
}

std::string Recording::open() {
    std::string error;
    if (!options_.video.empty()) {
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
    if (error.empty() && (video_ || !options_.outDir.empty())) {
        FrameWriters::PngPath pngPath;
        if (!options_.outDir.empty()) {
            pngPath = [this](int number) {
                return folder_.path() / frameFileName(number, options_.frames);
            };
        }
        writers_ = std::make_unique<FrameWriters>(std::move(pngPath), video_.get(),
                                                  FrameWriters::threadsFor(usableCores()));
    }
    return error;
}

bool Recording::picks(int number) const {
    return !options_.outDir.empty() &&
           (options_.still ? number == *options_.still : (number - 1) % options_.every == 0);
}

std::string Recording::record(int number, const std::uint8_t* rgbaBottomUp, int width, int height) {
    if (!wants(number)) {
        return {};
    }
    if (rgbaBottomUp == nullptr) {
        return "frame " + std::to_string(number) +
               " came without its pixels, which could not be read back (see the log above)";
    }
    return writers_->submit(number, rgbaBottomUp, width, height, picks(number));
}

std::string Recording::finish() {
    std::string failure = writers_ ? writers_->finish() : std::string();
    if (failure.empty() && interruption() != 0) {
        // Left unfinished, for the run to remove and say so.
        failure = "the run was interrupted before its frames were written";
    }
    if (failure.empty()) {
        if (writers_) {
            writers_->stop();
        }
        failure = video_ ? video_->finish() : std::string();
    }
    folder_.release();
    return failure;
}

std::string Recording::writingTime() const {
    if (!writers_ || writers_->writingMeanMs() <= 0) {
        return {};
    }
    char text[96];
    std::snprintf(text, sizeof text, ", writing %.2f ms a frame on %u thread%s",
                  writers_->writingMeanMs(), writers_->threads(),
                  writers_->threads() == 1 ? "" : "s");
    return text;
}

std::string Recording::discard() {
    std::string removed;
    // The writers stopped first, a write to an ffmpeg that does not read ended by killing it.
    if (video_) {
        video_->cancel();
    }
    if (writers_) {
        writers_->stop();
    }
    if (video_ && video_->unfinished()) {
        removed = "the unfinished video " + options_.video;
    }
    video_.reset(); // an unfinished video is removed
    if (folder_.discardIfUnused()) {
        removed += (removed.empty() ? "" : " and ") + std::string("the folder ") + options_.outDir;
    }
    return removed;
}

std::string Recording::pngFrames() const {
    return std::to_string(pngs()) + " PNG frame" + (pngs() == 1 ? "" : "s") + " in " +
           options_.outDir;
}

std::string Recording::framesWritten() const {
    return options_.outDir.empty() || pngs() == 0 ? std::string() : pngFrames();
}

std::string Recording::written() const {
    std::string what = options_.outDir.empty() ? std::string() : pngFrames();
    if (video_) {
        what += (what.empty() ? "" : " and ") + std::string("the video ") + options_.video;
        const auto width = static_cast<std::uint32_t>(options_.width);
        const auto height = static_cast<std::uint32_t>(options_.height);
        const VideoSize size = videoSizeFor(*videoFormatFor(options_.video), width, height);
        if (size != VideoSize{width, height}) {
            what += " (" + std::to_string(size.width) + "x" + std::to_string(size.height) +
                    ": an mp4 video needs even sides)";
        }
    }
    return what;
}

} // namespace host
