// SPDX-License-Identifier: MIT
#include "host/FrameFiles.h"

#include "host/Interrupt.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spng.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace host {
namespace fs = std::filesystem;
namespace common = quillmere::common;

namespace {

// A hang guard for the helpers asked about a video (ffmpeg checking its size, ffprobe): each
// answers in a fraction of a second.
constexpr std::chrono::milliseconds kHelperLimit{60000};

std::string errnoText(const std::string& what, int code) {
    return what + ": " + std::strerror(code);
}

// A file that goes away with its descriptor, for ffmpeg's messages.
common::UniqueFd unnamedTemporaryFile() {
    char name[] = "/tmp/quillmere-ffmpeg-XXXXXX";
    common::UniqueFd fd(::mkostemp(name, O_CLOEXEC));
    if (fd) {
        ::unlink(name);
    }
    return fd;
}

// Writes `rows` rows of `rowBytes` bytes each, stored bottom row first at `bottomUp`, top row
// first: as many rows a writev as `batch` holds. `fd` does not block; a signal ends the wait
// for room in it (false, as for a failed write).
bool writeRowsTopFirst(int fd, const std::uint8_t* bottomUp, std::size_t rowBytes, std::size_t rows,
                       std::vector<iovec>& batch) {
    for (std::size_t next = 0; next < rows;) {
        const std::size_t count = std::min(batch.size(), rows - next);
        for (std::size_t i = 0; i < count; ++i) {
            batch[i].iov_base =
                const_cast<std::uint8_t*>(bottomUp + (rows - 1 - next - i) * rowBytes);
            batch[i].iov_len = rowBytes;
        }
        for (std::size_t first = 0; first < count;) {
            ssize_t n = ::writev(fd, batch.data() + first, static_cast<int>(count - first));
            if (n < 0) {
                if (errno == EINTR) {
                    continue;
                }
                // The pipe is full: wait for the reader, but not past a signal.
                if (errno == EAGAIN && waitUntilReady(fd, POLLOUT, std::chrono::milliseconds(-1)) !=
                                           Wait::Interrupted) {
                    continue;
                }
                return false;
            }
            // Past the rows written whole, into the one written in part.
            auto done = static_cast<std::size_t>(n);
            while (first < count && done >= batch[first].iov_len) {
                done -= batch[first].iov_len;
                ++first;
            }
            if (done > 0) {
                batch[first].iov_base = static_cast<std::uint8_t*>(batch[first].iov_base) + done;
                batch[first].iov_len -= done;
            }
        }
        next += count;
    }
    return true;
}

} // namespace

std::string encodePng(const fs::path& path, const std::uint8_t* rgbaBottomUp, std::uint32_t width,
                      std::uint32_t height, std::vector<std::uint8_t>& png,
                      const std::atomic<bool>* stop) {
    std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)> ctx(spng_ctx_new(SPNG_CTX_ENCODER),
                                                            spng_ctx_free);
    if (!ctx) {
        return "cannot write " + path.string() + ": out of memory";
    }
    spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
    // Frames are written while the animation runs: favour speed over the last few percent.
    // Trying every filter on every row made a 1280x720 frame take about 80 ms; the Up filter
    // alone, a third of that, for files about as small (the scene is mostly flat colour).
    spng_set_option(ctx.get(), SPNG_IMG_COMPRESSION_LEVEL, 3);
    spng_set_option(ctx.get(), SPNG_FILTER_CHOICE, SPNG_FILTER_CHOICE_UP);
    spng_ihdr ihdr{};
    ihdr.width = width;
    ihdr.height = height;
    ihdr.bit_depth = 8;
    ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
    spng_set_ihdr(ctx.get(), &ihdr);
    // Row by row from the top, each taken where it lies.
    int rc = spng_encode_image(ctx.get(), nullptr, 0, SPNG_FMT_PNG,
                               SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE);
    const std::size_t rowBytes = std::size_t{width} * 4;
    for (std::uint32_t y = 0; rc == 0 && y < height; ++y) {
        if (stop != nullptr && stop->load(std::memory_order_relaxed)) {
            return "the writing of " + path.string() + " was stopped";
        }
        rc = spng_encode_row(ctx.get(), rgbaBottomUp + (height - 1 - y) * rowBytes, rowBytes);
    }
    if (rc != 0 && rc != SPNG_EOI) {
        return "cannot encode " + path.string() + ": " + spng_strerror(rc);
    }
    std::size_t pngSize = 0;
    std::unique_ptr<void, decltype(&std::free)> bytes(spng_get_png_buffer(ctx.get(), &pngSize, &rc),
                                                      std::free);
    if (!bytes) {
        return "cannot encode " + path.string() + ": " + spng_strerror(rc);
    }
    const auto* first = static_cast<const std::uint8_t*>(bytes.get());
    png.assign(first, first + pngSize);
    return {};
}

std::string writePng(const fs::path& path, const std::uint8_t* rgbaBottomUp, std::uint32_t width,
                     std::uint32_t height) {
    std::vector<std::uint8_t> png;
    std::string error = encodePng(path, rgbaBottomUp, width, height, png);
    if (error.empty()) {
        common::writeFileAtomically(path, png, error);
    }
    return error;
}

std::string frameFileName(int number, int total) {
    const int digits = std::max(4, static_cast<int>(std::to_string(total).size()));
    char name[64];
    std::snprintf(name, sizeof name, "frame-%0*d.png", digits, number);
    return name;
}

std::string findOnPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    if (!path || program.empty()) {
        return {};
    }
    std::string dirs = path;
    std::size_t start = 0;
    while (start <= dirs.size()) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string::npos) {
            end = dirs.size();
        }
        std::string dir = dirs.substr(start, end - start);
        if (!dir.empty()) {
            std::string candidate = dir + "/" + program;
            if (::access(candidate.c_str(), X_OK) == 0 && !fs::is_directory(candidate)) {
                return candidate;
            }
        }
        start = end + 1;
    }
    return {};
}

std::optional<VideoFormat> videoFormatFor(const fs::path& path) {
    std::string ext = path.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const std::pair<const char*, VideoFormat> formats[] = {
        {".mp4", VideoFormat::Mp4}, {".webm", VideoFormat::Webm}, {".gif", VideoFormat::Gif}};
    for (const auto& [extension, format] : formats) {
        if (ext == extension) {
            return format;
        }
    }
    return std::nullopt;
}

VideoSize videoSizeFor(VideoFormat format, std::uint32_t width, std::uint32_t height) {
    if (format != VideoFormat::Mp4) {
        return {width, height};
    }
    const auto even = [](std::uint32_t side) { return side == 1 ? 2 : side - side % 2; };
    return {even(width), even(height)};
}

double videoFrameRateFor(VideoFormat format, double framesPerSecond) {
    if (format != VideoFormat::Gif) {
        return framesPerSecond;
    }
    return 100.0 / std::max(2.0, std::round(100.0 / framesPerSecond));
}

std::vector<std::string> ffmpegArguments(VideoFormat format, std::uint32_t width,
                                         std::uint32_t height, double framesPerSecond,
                                         const std::string& output) {
    char rate[32];
    std::snprintf(rate, sizeof rate, "%g", framesPerSecond);
    std::vector<std::string> args = {
        "ffmpeg",    "-hide_banner", "-nostdin",
        "-loglevel", "error",        "-y",
        "-f",        "rawvideo",     "-pix_fmt",
        "rgba",      "-s",           std::to_string(width) + "x" + std::to_string(height),
        "-r",        rate,           "-i",
        "pipe:0"};
    switch (format) {
    case VideoFormat::Mp4: {
        args.insert(args.end(), {"-f", "mp4", "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt",
                                 "yuv420p", "-movflags", "+faststart"});
        // The frames cut (or, for a side of 1, filled out) to even sides, from the top left.
        const VideoSize even = videoSizeFor(format, width, height);
        if (even != VideoSize{width, height}) {
            std::string sides = "crop=" + std::to_string(std::min(width, even.width)) + ":" +
                                std::to_string(std::min(height, even.height)) + ":0:0";
            if (even.width > width || even.height > height) {
                sides += ",pad=" + std::to_string(even.width) + ":" + std::to_string(even.height);
            }
            args.insert(args.end(), {"-vf", sides});
        }
        break;
    }
    case VideoFormat::Webm:
        args.insert(args.end(),
                    {"-f", "webm", "-c:v", "libvpx-vp9", "-b:v", "0", "-crf", "34", "-deadline",
                     "realtime", "-cpu-used", "8", "-row-mt", "1", "-pix_fmt", "yuv420p"});
        break;
    case VideoFormat::Gif: {
        const int delay =
            static_cast<int>(std::lround(100.0 / videoFrameRateFor(format, framesPerSecond)));
        args.insert(args.end(), {"-f", "gif", "-loop", "0", "-filter_complex",
                                 "fps=100/" + std::to_string(delay) +
                                     ",split[a][b];[a]palettegen=stats_mode=diff[p];[b][p]"
                                     "paletteuse"});
        break;
    }
    }
    // ffmpeg reads "name:" at the start of an output as a protocol and "-" as an option; its
    // file protocol takes everything after "file:" as the file's name.
    args.push_back("file:" + output);
    return args;
}

VideoEncoder::VideoEncoder(fs::path path, std::uint32_t width, std::uint32_t height,
                           common::PendingFile output)
    : path_(std::move(path)), rowBytes_(std::size_t{width} * 4), rows_(height),
      rowBatch_(std::min<std::size_t>(height, IOV_MAX)), output_(std::move(output)) {}

VideoEncoder::~VideoEncoder() = default;

std::unique_ptr<VideoEncoder> VideoEncoder::open(const fs::path& path, std::uint32_t width,
                                                 std::uint32_t height, double framesPerSecond,
                                                 std::string& error) {
    const std::optional<VideoFormat> format = videoFormatFor(path);
    if (!format) {
        error = "cannot write " + path.string() + ": a video must end in .mp4, .webm or .gif";
        return nullptr;
    }
    const std::string ffmpeg = findOnPath("ffmpeg");
    if (ffmpeg.empty()) {
        error = "cannot write " + path.string() +
                ": ffmpeg was not found on PATH (on Debian: apt-get install ffmpeg)";
        return nullptr;
    }
    // The file is made before ffmpeg is asked to write it, which proves it can be.
    std::optional<common::PendingFile> output = common::PendingFile::create(path, error);
    if (!output) {
        return nullptr;
    }
    std::unique_ptr<VideoEncoder> encoder(
        new VideoEncoder(path, width, height, std::move(*output)));
    encoder->format_ = *format;
    encoder->ffprobe_ = findOnPath("ffprobe");
    const std::vector<std::string> args = ffmpegArguments(
        *format, width, height, framesPerSecond, encoder->output_->temporaryPath().string());
    error = encoder->checkFramesTaken(ffmpeg, args);
    if (error.empty()) {
        error = encoder->start(ffmpeg, args);
    }
    if (!error.empty()) {
        return nullptr; // the encoder removes the file it made
    }
    return encoder;
}

// ffmpeg checks the frames' size (and finds its encoder) only once it reads them, which would
// be after the run had rendered its first: asked with no frames at all (its input empty, its
// output nowhere), it refuses at once what it cannot do, and otherwise ends well.
std::string VideoEncoder::checkFramesTaken(const std::string& ffmpeg,
                                           std::vector<std::string> args) {
    const auto input = std::find(args.begin(), args.end(), "pipe:0");
    *input = "file:/dev/null";
    args.back() = "-";
    args.insert(args.end() - 1, {"-f", "null"});
    errors_ = unnamedTemporaryFile();
    int code = 0;
    ChildProcess check = ChildProcess::spawn(
        ffmpeg, args,
        {ChildProcess::kNull, ChildProcess::kNull, errors_ ? errors_.get() : ChildProcess::kNull},
        code);
    if (!check.running()) {
        return errnoText("cannot start " + ffmpeg, code);
    }
    const std::optional<int> status = check.wait(kHelperLimit);
    if (!status) {
        return interruption() != 0 ? std::string()
                                   : "cannot write " + path_.string() + ": ffmpeg did not answer";
    }
    if (WIFEXITED(*status) && WEXITSTATUS(*status) == 0) {
        return {};
    }
    const std::string why = ffmpegMessage(true);
    return "cannot write " + path_.string() + ": ffmpeg will not encode frames of " +
           std::to_string(rowBytes_ / 4) + "x" + std::to_string(rows_) + " for it" +
           (why.empty() ? std::string() : " (" + why + ")");
}

std::string VideoEncoder::start(const std::string& ffmpeg, const std::vector<std::string>& args) {
    errors_ = unnamedTemporaryFile();
    std::optional<common::Pipe> pipe = common::makePipe();
    if (!pipe) {
        return errnoText("cannot start ffmpeg", errno);
    }
    // A stopped ffmpeg must show up as a failed write, not kill the host.
    std::signal(SIGPIPE, SIG_IGN);
    int code = 0;
    ffmpeg_ = ChildProcess::spawn(
        ffmpeg, args,
        {pipe->read.get(), ChildProcess::kNull, errors_ ? errors_.get() : ChildProcess::kInherit},
        code);
    if (!ffmpeg_.running()) {
        return errnoText("cannot start " + ffmpeg, code);
    }
    ffmpegGroup_ = ffmpeg_.id();
    input_ = std::move(pipe->write);
    // Written without blocking, so that a signal ends a wait for an ffmpeg that does not read.
    ::fcntl(input_.get(), F_SETFL, ::fcntl(input_.get(), F_GETFL) | O_NONBLOCK);
    return {};
}

void VideoEncoder::cancel() const {
    if (const pid_t group = ffmpegGroup_; group > 0) {
        ::kill(-group, SIGKILL);
    }
}

void VideoEncoder::abandon() {
    ffmpegGroup_ = -1;
    input_.reset();
    ffmpeg_.stop();
    output_.reset();
}

std::string VideoEncoder::ffmpegMessage(bool first) const {
    if (!errors_) {
        return {};
    }
    std::string text;
    char buffer[4096];
    ssize_t n;
    off_t offset = 0;
    while ((n = ::pread(errors_.get(), buffer, sizeof buffer, offset)) > 0) {
        text.append(buffer, static_cast<std::size_t>(n));
        offset += n;
    }
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
    }
    if (first) {
        text = text.substr(0, text.find('\n'));
        // Without the "[rawvideo @ 0x55...] " of the parts of ffmpeg that said it.
        while (text.starts_with('[') && text.find("] ") != std::string::npos) {
            text.erase(0, text.find("] ") + 2);
        }
        return text;
    }
    std::size_t lastLine = text.rfind('\n');
    return lastLine == std::string::npos ? text : text.substr(lastLine + 1);
}

std::string VideoEncoder::writeFrame(const std::uint8_t* rgbaBottomUp) {
    if (!input_ || !writeRowsTopFirst(input_.get(), rgbaBottomUp, rowBytes_, rows_, rowBatch_)) {
        if (interruption() != 0) {
            // Left unfinished, for the run to remove and say so.
            return "the run was interrupted while " + path_.string() + " was written";
        }
        std::string why = ffmpegMessage();
        abandon();
        return "ffmpeg stopped taking frames for " + path_.string() +
               (why.empty() ? std::string() : " (" + why + ")");
    }
    return {};
}

std::string VideoEncoder::finish() {
    if (!output_) {
        return "cannot write " + path_.string() + ": the encoder has already stopped";
    }
    input_.reset();
    const std::optional<int> status = ffmpeg_.wait();
    if (status) {
        ffmpegGroup_ = -1; // reaped: its number may be another's now
    }
    if (!status) {
        // Left unfinished, for the run to remove and say so.
        return "the run was interrupted before " + path_.string() + " was finished";
    }
    if (!WIFEXITED(*status) || WEXITSTATUS(*status) != 0) {
        std::string why = ffmpegMessage();
        abandon();
        return "ffmpeg failed to write " + path_.string() +
               (why.empty() ? std::string() : " (" + why + ")");
    }
    std::string error = checkWritten();
    if (!error.empty()) {
        abandon();
        return interruption() != 0
                   ? "the run was interrupted before " + path_.string() + " was checked"
                   : error;
    }
    output_->commit(error);
    output_.reset();
    return error;
}

// An ffmpeg that says it succeeded has written a video only if its file holds one: something,
// and, where ffprobe is there to tell, a video stream of the frames' size.
std::string VideoEncoder::checkWritten() const {
    const fs::path& written = output_->temporaryPath();
    struct stat st {};
    if (::stat(written.c_str(), &st) != 0 || st.st_size == 0) {
        return "ffmpeg ended without writing " + path_.string();
    }
    if (ffprobe_.empty()) {
        return {};
    }
    common::UniqueFd answer = unnamedTemporaryFile();
    if (!answer) {
        return errnoText("cannot check " + path_.string(), errno);
    }
    int code = 0;
    ChildProcess probe =
        ChildProcess::spawn(ffprobe_,
                            {"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                             "stream=width,height", "-of", "csv=p=0", "file:" + written.string()},
                            {ChildProcess::kNull, answer.get(), ChildProcess::kNull}, code);
    if (!probe.running()) {
        return errnoText("cannot check " + path_.string() + " with " + ffprobe_, code);
    }
    const std::optional<int> status = probe.wait(kHelperLimit);
    if (!status) {
        return "cannot check " + path_.string() + ": ffprobe did not answer";
    }
    char text[64] = {};
    const ssize_t n = ::pread(answer.get(), text, sizeof text - 1, 0);
    const VideoSize size = videoSizeFor(format_, static_cast<std::uint32_t>(rowBytes_ / 4),
                                        static_cast<std::uint32_t>(rows_));
    const std::string expected = std::to_string(size.width) + "," + std::to_string(size.height);
    const std::string said(text, n > 0 ? static_cast<std::size_t>(n) : 0);
    if (!WIFEXITED(*status) || WEXITSTATUS(*status) != 0 || said.rfind(expected, 0) != 0) {
        return "ffmpeg ended well, but " + path_.string() + " holds no video of " +
               std::to_string(size.width) + "x" + std::to_string(size.height) + " (ffprobe: " +
               (said.empty() ? std::string("nothing") : said.substr(0, said.find('\n'))) + ")";
    }
    return {};
}

} // namespace host
