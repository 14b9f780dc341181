/*
 * Saves rendered RGBA frames, either one by one as PNG images or as a stream piped to an ffmpeg
 * child process that encodes a video. Both ways take pixels with the bottom row first and turn
 * them over while writing, and both fill a ".part" file beside the target that is renamed only
 * once complete, so a failed run leaves no half-written result under the final name. For a video,
 * open starts ffmpeg, writeFrame is called once per frame, and finish ends the stream and puts the
 * file in place. An encoder destroyed before finish stops ffmpeg and removes the partial file.
 * Errors come back as text, and an empty string means success.
 */
#include "host/FrameFiles.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <spng.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Passed to posix_spawn, so ffmpeg runs with the host's own environment.
extern char** environ;

namespace host {
namespace fs = std::filesystem;

namespace {

// Takes the error code as an argument, so a caller can save errno before cleanup calls such as
// close or unlink overwrite it.
std::string errnoText(const std::string& what, int code) {
    return what + ": " + std::strerror(code);
}

// A write may take only part of the data, so this goes on from where the last one stopped. A
// signal that interrupts it is no failure. On false, errno still holds the reason.
bool writeAll(int fd, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Writes `rows` rows of `rowBytes` bytes each, stored bottom row first at `bottomUp`, top row
// first: as many rows a writev as `batch` holds.
bool writeRowsTopFirst(int fd, const std::uint8_t* bottomUp, std::size_t rowBytes, std::size_t rows,
                       std::vector<iovec>& batch) {
    // With 3 rows and a batch of 2, the first pass sends rows 2 and 1 and the second sends row 0.
    // The batch must hold at least one entry when there are rows, or next would not advance.
    for (std::size_t next = 0; next < rows;) {
        const std::size_t count = std::min(batch.size(), rows - next);
        for (std::size_t i = 0; i < count; ++i) {
            // An iovec has no const form; writev only reads from the memory. Base and length are
            // both set again for every batch, because a partial write below changes them.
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
                return false;
            }
            // Past the rows written whole, into the one written in part.
            auto done = static_cast<std::size_t>(n);
            // For rows of 2560 bytes and a write of 6000, two rows are passed and done is left at
            // 880; the third entry then starts 880 bytes later with 1680 still to send.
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

// Encodes the whole image in memory before touching the disk, so an encoding error creates no
// file. Returns an empty string, or the message to show.
std::string writePng(const fs::path& path, const std::uint8_t* rgbaBottomUp, std::uint32_t width,
                     std::uint32_t height) {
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
    // Row by row, from the top: the rows are taken where they lie.
    int rc = spng_encode_image(ctx.get(), nullptr, 0, SPNG_FMT_PNG,
                               SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE);
    const std::size_t rowBytes = std::size_t{width} * 4;
    for (std::uint32_t y = 0; rc == 0 && y < height; ++y) {
        // The last stored row is the top of the picture: with a height of 720, y = 0 takes row 719
        // and y = 719 takes row 0.
        rc = spng_encode_row(ctx.get(), rgbaBottomUp + (height - 1 - y) * rowBytes, rowBytes);
    }
    // SPNG_EOI is how libspng reports that the last row has been taken, so it counts as success
    // here.
    if (rc != 0 && rc != SPNG_EOI) {
        return "cannot encode " + path.string() + ": " + spng_strerror(rc);
    }
    std::size_t pngSize = 0;
    // The buffer passes to the caller, who must release it with free; it does not go away with the
    // context.
    std::unique_ptr<void, decltype(&std::free)> png(spng_get_png_buffer(ctx.get(), &pngSize, &rc),
                                                    std::free);
    if (!png) {
        return "cannot encode " + path.string() + ": " + spng_strerror(rc);
    }

    // The partial file sits in the target's own folder, so the rename stays within one file system
    // and replaces an older image in a single step.
    const fs::path part = fs::path(path) += ".part";
    int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        return errnoText("cannot write " + path.string(), errno);
    }
    bool ok = writeAll(fd, static_cast<const std::uint8_t*>(png.get()), pngSize);
    // Saved before close can change errno; it means something only when the write failed. A
    // failing close also counts, since a delayed write error may show up only there.
    int code = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        code = errno;
    }
    if (!ok || std::rename(part.c_str(), path.c_str()) != 0) {
        // When the write and close went well, the failure is the rename's and errno is fresh.
        // Either way the code is settled before unlink runs.
        code = ok ? errno : code;
        ::unlink(part.c_str());
        return errnoText("cannot write " + path.string(), code);
    }
    return {};
}

std::string frameFileName(int number, int total) {
    // Pads to the width of the largest number, so names sort in frame order: frame 7 of 120 is
    // frame-0007.png, and of 12000 it is frame-00007.png.
    const int digits = std::max(4, static_cast<int>(std::to_string(total).size()));
    char name[64];
    std::snprintf(name, sizeof name, "frame-%0*d.png", digits, number);
    return name;
}

// Returns the first match in PATH order, or an empty string. Empty PATH entries, which a shell
// takes as the current folder, are skipped.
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
            // Folders pass the X_OK test too, as it means they may be entered, so they are ruled
            // out separately.
            if (::access(candidate.c_str(), X_OK) == 0 && !fs::is_directory(candidate)) {
                return candidate;
            }
        }
        // After the last entry, end is the string's size, so start goes one past it and the loop
        // stops.
        start = end + 1;
    }
    return {};
}

// Returns a running encoder, or null with error filled in. From the moment the encoder object
// exists, each early return leaves the cleanup to its destructor.
std::unique_ptr<VideoEncoder> VideoEncoder::open(const fs::path& path, std::uint32_t width,
                                                 std::uint32_t height, double framesPerSecond,
                                                 std::string& error) {
    std::string ext = path.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    std::vector<std::string> encode;
    // The format is named with -f because the output ends in ".part", which tells ffmpeg nothing.
    // yuv420p halves the colour planes both ways, so odd sides are padded to even: 641x361 becomes
    // 642x362.
    if (ext == ".mp4") {
        encode = {"-f",        "mp4",        "-c:v",     "libx264",
                  "-preset",   "veryfast",   "-pix_fmt", "yuv420p",
                  "-movflags", "+faststart", "-vf",      "pad=ceil(iw/2)*2:ceil(ih/2)*2"};
    } else if (ext == ".webm") {
        encode = {"-f",         "webm",      "-c:v",
                  "libvpx-vp9", "-b:v",      "0",
                  "-crf",       "34",        "-deadline",
                  "realtime",   "-cpu-used", "8",
                  "-row-mt",    "1",         "-pix_fmt",
                  "yuv420p",    "-vf",       "pad=ceil(iw/2)*2:ceil(ih/2)*2"};
    } else if (ext == ".gif") {
        // A GIF has at most 256 colours, so the frames are split in two: one copy builds a palette
        // and the other is drawn with it.
        encode = {"-f",
                  "gif",
                  "-loop",
                  "0",
                  "-filter_complex",
                  "split[a][b];[a]palettegen=stats_mode=diff[p];[b][p]paletteuse"};
    } else {
        error = "cannot write " + path.string() + ": a video must end in .mp4, .webm or .gif";
        return nullptr;
    }

    const std::string ffmpeg = findOnPath("ffmpeg");
    if (ffmpeg.empty()) {
        error = "cannot write " + path.string() +
                ": ffmpeg was not found on PATH (on Debian: apt-get install ffmpeg)";
        return nullptr;
    }

    std::unique_ptr<VideoEncoder> encoder(new VideoEncoder());
    encoder->m_path = path;
    encoder->m_partPath = fs::path(path) += ".part";
    encoder->m_rowBytes = std::size_t{width} * 4;
    encoder->m_rows = height;
    encoder->m_rowBatch.resize(std::min<std::size_t>(height, IOV_MAX));

    // Make sure the file can be written before ffmpeg is asked to.
    int probe = ::open(encoder->m_partPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (probe < 0) {
        error = errnoText("cannot write " + path.string(), errno);
        return nullptr;
    }
    ::close(probe);

    char errorsName[] = "/tmp/quillmere-ffmpeg-XXXXXX";
    // ffmpeg's messages go to a file with no name left, which disappears when its last descriptor
    // closes. If it can't be made, the video is still encoded, but ffmpegMessage has nothing to
    // quote.
    encoder->m_errors = ::mkostemp(errorsName, O_CLOEXEC);
    if (encoder->m_errors >= 0) {
        ::unlink(errorsName);
    }

    int pipeFds[2];
    // Close-on-exec keeps the write end out of ffmpeg. If ffmpeg held a copy, it would never see
    // the end of its input and finish would wait forever. The copy made onto descriptor 0 stays
    // open in the child.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        error = errnoText("cannot start ffmpeg", errno);
        return nullptr; // the destructor removes the probe file
    }
    // A stopped ffmpeg must show up as a failed write, not kill the host.
    std::signal(SIGPIPE, SIG_IGN);

    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    char rate[32];
    std::snprintf(rate, sizeof rate, "%g", framesPerSecond);
    std::vector<std::string> args = {
        "ffmpeg",   "-hide_banner", "-nostdin", "-loglevel", "error", "-y", "-f", "rawvideo",
        "-pix_fmt", "rgba",         "-s",       size,        "-r",    rate, "-i", "pipe:0"};
    args.insert(args.end(), encode.begin(), encode.end());
    args.push_back(encoder->m_partPath.string());
    std::vector<char*> argv;
    // These pointers lead into the strings in args, which must not change before the spawn.
    for (auto& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[0], 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    if (encoder->m_errors >= 0) {
        posix_spawn_file_actions_adddup2(&actions, encoder->m_errors, 2);
    }
    int rc = posix_spawn(&encoder->m_pid, ffmpeg.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[0]);
    // posix_spawn returns its error code rather than setting errno. The pid is reset so that the
    // destructor signals no process, and the write end is closed by hand because m_input does not
    // own it yet.
    if (rc != 0) {
        encoder->m_pid = -1;
        ::close(pipeFds[1]);
        error = errnoText("cannot start " + ffmpeg, rc);
        return nullptr;
    }
    encoder->m_input = pipeFds[1];
    return encoder;
}

VideoEncoder::~VideoEncoder() {
    if (!m_finished) {
        abandon();
    }
    if (m_errors >= 0) {
        ::close(m_errors);
    }
}

// Can be called again without harm, since the descriptor and pid are reset once dealt with.
// Waiting after the signal reaps the child, so no zombie is left and ffmpeg has ended before its
// partial file is removed.
void VideoEncoder::abandon() {
    if (m_input >= 0) {
        ::close(m_input);
        m_input = -1;
    }
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        int status = 0;
        while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
        }
        m_pid = -1;
    }
    if (!m_partPath.empty()) {
        ::unlink(m_partPath.c_str());
    }
}

// Gives the last line ffmpeg wrote to its error output, or an empty string.
std::string VideoEncoder::ffmpegMessage() const {
    if (m_errors < 0) {
        return {};
    }
    std::string text;
    char buffer[4096];
    ssize_t n;
    off_t offset = 0;
    // ffmpeg's descriptor shares its file position with this one; pread leaves that position
    // alone, so reading does not disturb where ffmpeg writes next.
    while ((n = ::pread(m_errors, buffer, sizeof buffer, offset)) > 0) {
        text.append(buffer, static_cast<std::size_t>(n));
        offset += n;
    }
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
    }
    std::size_t lastLine = text.rfind('\n');
    return lastLine == std::string::npos ? text : text.substr(lastLine + 1);
}

std::string VideoEncoder::writeFrame(const std::uint8_t* rgbaBottomUp) {
    // A failure is final: the child is stopped, the partial file is removed, and m_finished makes
    // a later finish report an error.
    if (m_input < 0 || !writeRowsTopFirst(m_input, rgbaBottomUp, m_rowBytes, m_rows, m_rowBatch)) {
        std::string why = ffmpegMessage();
        abandon();
        m_finished = true;
        return "ffmpeg stopped taking frames for " + m_path.string() +
               (why.empty() ? std::string() : " (" + why + ")");
    }
    return {};
}

std::string VideoEncoder::finish() {
    if (m_finished) {
        return "cannot write " + m_path.string() + ": the encoder has already stopped";
    }
    ::close(m_input);
    // Closing the pipe is the end of input that lets ffmpeg complete the file and exit, so it must
    // come before the wait.
    m_input = -1;
    int status = 0;
    while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
    }
    // The child has been reaped and its pid may be reused, so the abandon below must not signal
    // it; there it only removes the partial file.
    m_pid = -1;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::string why = ffmpegMessage();
        abandon();
        m_finished = true;
        return "ffmpeg failed to write " + m_path.string() +
               (why.empty() ? std::string() : " (" + why + ")");
    }
    // Set before the rename because ffmpeg is done and the destructor has nothing left to stop; a
    // failed rename removes the partial file itself.
    m_finished = true;
    if (std::rename(m_partPath.c_str(), m_path.c_str()) != 0) {
        int code = errno;
        ::unlink(m_partPath.c_str());
        return errnoText("cannot write " + m_path.string(), code);
    }
    return {};
}

} // namespace host
