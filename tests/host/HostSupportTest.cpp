// SPDX-License-Identifier: MIT
// The host's own parts: its command line, PNG frames and the ffmpeg pipe.
#include "common/CommandLine.h"
#include "host/FrameFiles.h"
#include "host/FrameWriters.h"
#include "host/HostOptions.h"
#include "host/Snapshot.h"
#include "support/PngRead.h"
#include "support/ProgramRun.h"
#include "support/Rows.h"
#include "support/ScratchDir.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using host::DisplayMode;
using host::HostOptions;

namespace {

std::vector<std::uint8_t> pattern(std::uint32_t width, std::uint32_t height) {
    std::vector<std::uint8_t> rgba(std::size_t{width} * height * 4);
    for (std::size_t i = 0; i < rgba.size(); ++i) {
        rgba[i] = static_cast<std::uint8_t>(i * 7 + i / 13);
    }
    return rgba;
}

std::vector<fs::path> filesIn(const fs::path& dir) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(dir)) {
        files.push_back(entry.path().filename());
    }
    return files;
}

std::optional<int> parse(std::vector<const char*> args, HostOptions& options) {
    args.insert(args.begin(), "quillmere");
    return host::parseHostOptions(static_cast<int>(args.size()), args.data(), options);
}

// What ffprobe says of `file`: the `entries` asked for, one line a section, values split by
// commas (as -show_entries and -of csv give them).
std::string probe(const fs::path& file, const std::string& entries) {
    const testsupport::ProgramRun run = testsupport::runProgram(
        host::findOnPath("ffprobe"),
        {"-v", "error", "-show_entries", entries, "-of", "csv=p=0", file.string()},
        {.workDir = {}, .environment = {}, .mergeErrors = false});
    std::string text = run.out;
    while (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    return text;
}

class PathOverride {
public:
    explicit PathOverride(const char* value) {
        if (const char* old = std::getenv("PATH")) {
            old_ = old;
        }
        setenv("PATH", value, 1);
    }
    ~PathOverride() { setenv("PATH", old_.c_str(), 1); }

private:
    std::string old_;
};

} // namespace

TEST(HostOptions, DefaultsAndGoodValues) {
    HostOptions o;
    ASSERT_FALSE(parse({}, o));
    EXPECT_EQ(o.width, 1280);
    EXPECT_EQ(o.height, 720);
    EXPECT_EQ(o.frames, 120);
    EXPECT_FALSE(o.framesGiven);
    EXPECT_EQ(o.frameInterval, 1);
    EXPECT_EQ(o.mode, DisplayMode::Automatic);

    HostOptions r;
    ASSERT_FALSE(parse({"--size", "320x240", "--frames", "10", "--out", "d", "--every", "3",
                        "--video", "a.GIF", "--frame-interval", "2"},
                       r));
    EXPECT_EQ(r.width, 320);
    EXPECT_EQ(r.height, 240);
    EXPECT_EQ(r.frames, 10);
    EXPECT_TRUE(r.framesGiven);
    EXPECT_EQ(r.every, 3);
    EXPECT_EQ(r.frameInterval, 2);
    EXPECT_EQ(r.mode, DisplayMode::Headless) << "recording runs offscreen";

    HostOptions w;
    ASSERT_FALSE(parse({"--fullscreen"}, w));
    EXPECT_EQ(w.mode, DisplayMode::Window);
}

TEST(HostOptions, BadInputIsRefused) {
    const std::vector<std::vector<const char*>> cases = {
        {"--bogus"},
        {"extra"},
        {"--size", "320"},
        {"--size", "320x"},
        {"--size", "x240"},
        {"--size", "0x240"},
        {"--size", "-3x240"},
        {"--size", "20000x10"},
        {"--size", "32ox240"},
        {"--frames", "0"},
        {"--frames", "ten"},
        {"--frame-interval", "0"},
        {"--frame-interval", "-5"},
        {"--every", "2"},
        {"--still", "3"},
        {"--out", "d", "--every", "2", "--still", "3"},
        {"--out", "d", "--still", "0"},
        {"--out", "d", "--still", "121"},
        {"--video", "a.avi"},
        {"--video", "noextension"},
        {"--window", "--headless"},
        {"--window", "--out", "d"},
        {"--window", "--video", "a.mp4"},
        {"--headless", "--fullscreen"},
        {"--fullscreen", "--out", "d"},
        {"--fullscreen", "--video", "a.mp4"},
        {"--fullscreen", "--realtime"},
        {"--module"},
        {"--module", ""},
        {"--out", ""},
        {"--video", ""},
        {"--headless", "--frames", "2", "--out", ""},
    };
    for (const auto& args : cases) {
        HostOptions o;
        std::string joined;
        for (const char* a : args) {
            joined += std::string(a) + " ";
        }
        testing::internal::CaptureStderr();
        const auto status = parse(args, o);
        const std::string err = testing::internal::GetCapturedStderr();
        ASSERT_TRUE(status) << joined;
        EXPECT_EQ(*status, 2) << joined;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << joined << ": " << err;
        EXPECT_EQ(err.rfind("quillmere: ", 0), 0u) << err;
    }
}

// What a refused value is told: a word that is no number is not called out of range.
TEST(HostOptions, ARefusedValueIsToldWhatIsWrongWithIt) {
    const struct {
        std::vector<const char*> args;
        const char* says;
    } cases[] = {
        {{"--frames", "abc"}, "--frames: 'abc' is not a number"},
        {{"--frames", "12x"}, "--frames: '12x' is not a number"},
        {{"--frames", "0"}, "--frames: must be between 1 and 100000000"},
        {{"--frames", "99999999999"}, "--frames: must be between 1 and 100000000"},
        {{"--frame-interval", "two"}, "--frame-interval: 'two' is not a number"},
        {{"--out", "d", "--every", "-"}, "--every: '-' is not a number"},
        {{"--out", ""}, "--out: must not be empty"},
        {{"--video", ""}, "--video: must not be empty"},
    };
    for (const auto& c : cases) {
        HostOptions o;
        testing::internal::CaptureStderr();
        const auto status = parse(c.args, o);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(status, std::optional<int>(2)) << c.says;
        EXPECT_NE(err.find(c.says), std::string::npos) << err;
    }
}

// --help is answered whatever else is on the line, good or bad.
TEST(HostOptions, HelpWinsOverEveryOtherArgument) {
    const std::vector<std::vector<const char*>> cases = {
        {"--bogus", "--help"},       {"--frames", "abc", "--help"},
        {"--help", "--size", "0x0"}, {"--window", "--headless", "-h"},
        {"extra", "--help"},         {"--out", "", "--help"},
    };
    for (const auto& args : cases) {
        HostOptions o;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const auto status = parse(args, o);
        const std::string out = testing::internal::GetCapturedStdout();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(status, std::optional<int>(0)) << args[0] << " " << args[1];
        EXPECT_NE(out.find("Usage: quillmere"), std::string::npos) << args[0];
        EXPECT_TRUE(err.empty()) << err;
    }
}

// Help fits the terminal, or 80 columns where there is none; lines are broken at spaces and
// continued below their own text.
TEST(HostOptions, HelpFitsItsWidth) {
    HostOptions o;
    testing::internal::CaptureStdout();
    ASSERT_EQ(parse({"--help"}, o), std::optional<int>(0));
    const std::string help = testing::internal::GetCapturedStdout();
    std::istringstream lines(help);
    for (std::string line; std::getline(lines, line);) {
        EXPECT_LE(line.size(), 80u) << line;
    }

    const std::string option = "  --out DIR                   Write frames as PNG images into DIR, "
                               "which is created if needed\n";
    const struct {
        std::string text;
        std::size_t width;
        std::string wrapped;
    } cases[] = {
        {option, 200, option},
        {option, 62,
         "  --out DIR                   Write frames as PNG images into\n"
         "                              DIR, which is created if needed\n"},
        {"one two three four five six seven\n", 14, "one two three\nfour five six\nseven\n"},
        {"  averyveryverylongword and more\n", 12, "  averyveryverylongword\n  and more\n"},
        {"short\n\nlines\n", 10, "short\n\nlines\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(quillmere::common::wrapHelp(c.text, c.width), c.wrapped) << c.width;
    }
}

TEST(HostOptions, HelpListsEveryOptionAndVersionPrints) {
    for (const char* flag : {"--help", "--version"}) {
        HostOptions o;
        testing::internal::CaptureStdout();
        const auto status = parse({flag}, o);
        const std::string out = testing::internal::GetCapturedStdout();
        ASSERT_TRUE(status);
        EXPECT_EQ(*status, 0);
        if (std::string(flag) == "--version") {
            EXPECT_EQ(out.rfind("quillmere ", 0), 0u) << out;
            continue;
        }
        for (const char* option :
             {"--module", "--window", "--headless", "--size", "--fullscreen", "--frame-interval",
              "--frames", "--realtime", "--out", "--every", "--still", "--video", "--version"}) {
            EXPECT_NE(out.find(option), std::string::npos) << option;
        }
    }
}

TEST(FrameFiles, PngHoldsTheFrameTopRowFirstAndLeavesNoPart) {
    testsupport::ScratchDir dir{"quillmere-host"};
    const std::uint32_t width = 5, height = 3;
    const auto rgba = pattern(width, height); // the bottom row first, as frames are read back
    const fs::path file = dir.path() / host::frameFileName(7, 10);
    EXPECT_EQ(file.filename(), "frame-0007.png");
    ASSERT_EQ(host::writePng(file, rgba.data(), width, height), "");
    EXPECT_EQ(filesIn(dir.path()), std::vector<fs::path>{"frame-0007.png"});

    const testsupport::RgbaImage decoded = testsupport::readPng(file);
    EXPECT_EQ(decoded.width, width);
    EXPECT_EQ(decoded.height, height);
    EXPECT_EQ(decoded.rgba, testsupport::rowsFlipped(rgba, std::size_t{width} * 4));

    const std::string error =
        host::writePng(dir.path() / "missing" / "f.png", rgba.data(), width, height);
    EXPECT_NE(error.find("cannot write"), std::string::npos) << error;
    EXPECT_FALSE(fs::exists(dir.path() / "missing"));
}

std::string slurp(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Frames handed to the writers come out as writePng writes them, byte for byte, and go in place
// in their order: whenever the run looks, the folder holds frames 1 to k. Many more frames than
// buffers: the buffers are reused.
TEST(FrameWriters, WriteEveryFrameInOrderAsWritePngDoes) {
    testsupport::ScratchDir dir{"quillmere-host"};
    fs::create_directories(dir.path() / "out");
    fs::create_directories(dir.path() / "one");
    const std::uint32_t width = 61, height = 37;
    std::vector<fs::path> handed;
    host::FrameWriters writers(
        [&](int number) { return dir.path() / "out" / host::frameFileName(number, 40); }, nullptr,
        3);
    std::vector<std::vector<std::uint8_t>> frames;
    for (int number = 1; number <= 40; ++number) {
        frames.push_back(pattern(width, height));
        for (std::size_t i = 0; i < frames.back().size(); i += 7) {
            frames.back()[i] = static_cast<std::uint8_t>(number * 5 + i);
        }
        ASSERT_EQ(writers.submit(number, frames.back().data(), static_cast<int>(width),
                                 static_cast<int>(height), number % 4 != 0),
                  "");
        if (number % 4 != 0) {
            handed.emplace_back(host::frameFileName(number, 40));
        }
        // Whole frames, that is: one being written is still under its temporary name.
        std::vector<fs::path> present = filesIn(dir.path() / "out");
        std::erase_if(present, [](const fs::path& name) {
            return name.string().find(".part-") != std::string::npos;
        });
        std::sort(present.begin(), present.end());
        EXPECT_EQ(present,
                  std::vector<fs::path>(
                      handed.begin(), handed.begin() + static_cast<std::ptrdiff_t>(present.size())))
            << "after frame " << number;
    }
    EXPECT_EQ(writers.finish(), "");
    EXPECT_EQ(writers.pngsWritten(), 30);
    EXPECT_GT(writers.writingMeanMs(), 0.0);
    for (int number = 1; number <= 40; ++number) {
        const fs::path written = dir.path() / "out" / host::frameFileName(number, 40);
        if (number % 4 == 0) {
            EXPECT_FALSE(fs::exists(written)) << number;
            continue;
        }
        const fs::path expected = dir.path() / "one" / "f.png";
        ASSERT_EQ(host::writePng(expected, frames[static_cast<std::size_t>(number - 1)].data(),
                                 width, height),
                  "");
        EXPECT_EQ(slurp(written), slurp(expected)) << number;
    }
}

// A frame that cannot be written fails the frames after it and the end, with its own message;
// nothing half-written is left.
TEST(FrameWriters, AFailedFrameIsTheRunsFailure) {
    testsupport::ScratchDir dir{"quillmere-host"};
    host::FrameWriters writers(
        [&](int number) { return dir.path() / "gone" / host::frameFileName(number, 9); }, nullptr,
        2);
    const auto rgba = pattern(8, 8);
    std::string failure;
    for (int number = 1; number <= 9 && failure.empty(); ++number) {
        failure = writers.submit(number, rgba.data(), 8, 8, true);
    }
    failure = failure.empty() ? writers.finish() : failure;
    EXPECT_NE(failure.find("cannot write " + (dir.path() / "gone").string()), std::string::npos)
        << failure;
    EXPECT_EQ(writers.pngsWritten(), 0);
    EXPECT_TRUE(filesIn(dir.path()).empty());
}

// The signals that stop a run never reach a writer thread, not even one that has not started
// running yet: made while the run's thread takes them, the writers are then running when that
// thread blocks them (as while it waits for them): a stop sent then stays pending for it.
std::atomic<pid_t> gTakenBy{0};
void noteTaker(int) {
    gTakenBy = static_cast<pid_t>(::gettid());
}

TEST(FrameWriters, StopSignalsWaitForTheRunsThreadEvenAsWritersStart) {
    struct sigaction note {};
    note.sa_handler = noteTaker;
    struct sigaction previous {};
    ASSERT_EQ(::sigaction(SIGTERM, &note, &previous), 0);
    sigset_t term, before;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    for (int round = 0; round < 1000 && gTakenBy == 0; ++round) {
        host::FrameWriters writers([](int number) { return fs::path(std::to_string(number)); },
                                   nullptr, 4);
        ::pthread_sigmask(SIG_BLOCK, &term, &before);
        ::kill(::getpid(), SIGTERM);
        const timespec now{0, 0};
        if (::sigtimedwait(&term, nullptr, &now) != SIGTERM) {
            // Not pending for the run's thread: a writer took it, or takes it as it starts.
            for (int wait = 0; wait < 100 && gTakenBy == 0; ++wait) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    }
    ::sigaction(SIGTERM, &previous, nullptr);
    EXPECT_EQ(gTakenBy.load(), 0) << "a writer thread took SIGTERM";
}

// Writers stopped the moment they are made stop, however their threads' starts fall: a stop
// between a writer's look for work and its wait is not lost. A hang is this test's failure.
TEST(FrameWriters, WritersStoppedAsTheyStartStop) {
    std::atomic<bool> done{false};
    std::thread rounds([&] {
        for (int round = 0; round < 2000; ++round) {
            host::FrameWriters writers([](int number) { return fs::path(std::to_string(number)); },
                                       nullptr, 4);
        }
        done = true;
    });
    for (int waited = 0; waited < 1200 && !done; ++waited) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (!done) {
        ADD_FAILURE() << "writers made and stopped at once did not stop within two minutes";
        std::fflush(nullptr);
        std::_Exit(1);
    }
    rounds.join();
}

// Saved frames take the number after the highest in the folder, leave every file that is
// there as it is (one that turns up meanwhile too), and leave nothing else behind.
TEST(Snapshots, EachTakesTheNextNumberAndNoneReplacesAFile) {
    testsupport::ScratchDir dir{"quillmere-host"};
    const auto rgba = pattern(4, 2);
    for (const char* name : {"quillmere-0002.png", "quillmere-0040.png", "quillmere-x.png",
                             "quillmere-0099.txt", "frame-0500.png"}) {
        std::ofstream(dir.path() / name) << name;
    }
    host::Snapshots snapshots(dir.path());
    std::string error;
    EXPECT_EQ(snapshots.save(rgba.data(), 4, 2, error), "quillmere-0041.png") << error;
    std::ofstream(dir.path() / "quillmere-0042.png") << "someone else's";
    EXPECT_EQ(snapshots.save(rgba.data(), 4, 2, error), "quillmere-0043.png") << error;
    EXPECT_EQ(testsupport::readPng(dir.path() / "quillmere-0043.png").rgba,
              testsupport::rowsFlipped(rgba, 16));
    std::ifstream other(dir.path() / "quillmere-0042.png");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(other), {}), "someone else's");
    EXPECT_EQ(filesIn(dir.path()).size(), 8u) << "nothing but the pictures is left";
    EXPECT_EQ(host::snapshotName(12345), "quillmere-12345.png");

    host::Snapshots nowhere(dir.path() / "missing");
    EXPECT_EQ(nowhere.save(rgba.data(), 4, 2, error), "");
    EXPECT_NE(error.find("cannot write"), std::string::npos) << error;
}

TEST(FrameFiles, FrameNamesSortInOrder) {
    EXPECT_EQ(host::frameFileName(1, 120), "frame-0001.png");
    EXPECT_EQ(host::frameFileName(120, 120), "frame-0120.png");
    EXPECT_EQ(host::frameFileName(7, 123456), "frame-000007.png");
}

TEST(FrameFiles, MissingFfmpegIsAClearErrorAndWritesNothing) {
    testsupport::ScratchDir dir{"quillmere-host"};
    PathOverride path((dir.path() / "empty").c_str());
    std::string error;
    auto encoder = host::VideoEncoder::open(dir.path() / "a.mp4", 8, 8, 60, error);
    EXPECT_FALSE(encoder);
    EXPECT_NE(error.find("ffmpeg was not found"), std::string::npos) << error;
    EXPECT_TRUE(filesIn(dir.path()).empty());
}

TEST(FrameFiles, VideoFormatsEncodeAndUnfinishedOnesVanish) {
    if (host::findOnPath("ffmpeg").empty()) {
        GTEST_SKIP() << "ffmpeg is not installed";
    }
    testsupport::ScratchDir dir{"quillmere-host"};
    // Odd sizes: an mp4 is cut to even ones, the others keep them.
    const std::uint32_t width = 33, height = 17;
    const auto rgba = pattern(width, height);
    const std::vector<std::pair<std::string, std::string>> formats = {
        {"a.mp4", std::string("ftyp")},
        {"a.webm", std::string("\x1a\x45\xdf\xa3")},
        {"a.gif", std::string("GIF89a")}};
    for (const auto& [name, magic] : formats) {
        std::string error;
        auto encoder = host::VideoEncoder::open(dir.path() / name, width, height, 60, error);
        ASSERT_TRUE(encoder) << error;
        for (int i = 0; i < 5; ++i) {
            ASSERT_EQ(encoder->writeFrame(rgba.data()), "");
        }
        ASSERT_EQ(encoder->finish(), "") << name;
        std::ifstream in(dir.path() / name, std::ios::binary);
        std::string head(12, '\0');
        in.read(head.data(), 12);
        EXPECT_NE(head.find(magic), std::string::npos) << name;
        const host::VideoSize made = host::videoSizeFor(*host::videoFormatFor(name), width, height);
        EXPECT_EQ(probe(dir.path() / name, "stream=width,height"),
                  std::to_string(made.width) + "," + std::to_string(made.height))
            << name;
    }
    {
        std::string error;
        auto encoder = host::VideoEncoder::open(dir.path() / "b.mp4", width, height, 60, error);
        ASSERT_TRUE(encoder) << error;
        ASSERT_EQ(encoder->writeFrame(rgba.data()), "");
    }
    auto left = filesIn(dir.path());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<fs::path>{"a.gif", "a.mp4", "a.webm"}))
        << "an abandoned video leaves nothing";

    std::string error;
    EXPECT_FALSE(host::VideoEncoder::open(dir.path() / "no" / "c.mp4", width, height, 60, error));
    EXPECT_NE(error.find("cannot write"), std::string::npos) << error;
}

// A file of the user's that happens to carry a name like a temporary one is theirs: writing a
// frame or a video beside it must neither overwrite nor remove it.
TEST(FrameFiles, AUsersFileNamedLikeATemporaryOneIsLeftAlone) {
    testsupport::ScratchDir dir{"quillmere-host"};
    const auto rgba = pattern(4, 4);
    std::vector<std::string> mine = {"frame-0001.png.part"};
    const bool ffmpeg = !host::findOnPath("ffmpeg").empty();
    if (ffmpeg) {
        mine.insert(mine.end(), {"done.gif.part", "dropped.gif.part"});
    }
    for (const auto& name : mine) {
        std::ofstream(dir.path() / name) << "mine";
    }
    ASSERT_EQ(host::writePng(dir.path() / "frame-0001.png", rgba.data(), 4, 4), "");
    if (ffmpeg) {
        std::string error;
        auto done = host::VideoEncoder::open(dir.path() / "done.gif", 4, 4, 60, error);
        ASSERT_TRUE(done) << error;
        ASSERT_EQ(done->writeFrame(rgba.data()), "");
        ASSERT_EQ(done->finish(), "");
        auto dropped = host::VideoEncoder::open(dir.path() / "dropped.gif", 4, 4, 60, error);
        ASSERT_TRUE(dropped) << error;
    }
    for (const auto& name : mine) {
        std::ifstream in(dir.path() / name);
        std::string text;
        in >> text;
        EXPECT_EQ(text, "mine") << name;
    }
    EXPECT_EQ(filesIn(dir.path()).size(), mine.size() + (ffmpeg ? 2 : 1));
}

TEST(FrameFiles, FfmpegReadsRawFramesAndWritesTheFormatAskedFor) {
    const struct {
        const char* name;
        std::optional<host::VideoFormat> format;
        const char* muxer;
        std::string filter; // what the frames go through (-vf or -filter_complex), from its start
    } cases[] = {
        {"a.mp4", host::VideoFormat::Mp4, "mp4", "crop=32:16:0:0"},
        {"dir.v/A.WebM", host::VideoFormat::Webm, "webm", ""},
        {"a.GIF", host::VideoFormat::Gif, "gif", "fps=100/12,"},
        {"a.mov", std::nullopt, nullptr, ""},
        {"mp4", std::nullopt, nullptr, ""},
        {"a.mp4.part", std::nullopt, nullptr, ""},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(host::videoFormatFor(c.name), c.format) << c.name;
        if (!c.format) {
            continue;
        }
        const auto args = host::ffmpegArguments(*c.format, 33, 17, 60.0 / 7, "out.part-x");
        ASSERT_GE(args.size(), 2u);
        EXPECT_EQ(args.front(), "ffmpeg");
        EXPECT_EQ(args.back(), "file:out.part-x") << "the output comes last, as a file";
        const auto input = std::find(args.begin(), args.end(), "-i");
        ASSERT_NE(input, args.end());
        const std::vector<std::string> reads(args.begin() + 1, input + 2);
        for (const auto& [option, value] :
             std::vector<std::pair<std::string, std::string>>{{"-f", "rawvideo"},
                                                              {"-pix_fmt", "rgba"},
                                                              {"-s", "33x17"},
                                                              {"-r", "8.57143"},
                                                              {"-i", "pipe:0"},
                                                              {"-loglevel", "error"}}) {
            const auto at = std::find(reads.begin(), reads.end(), option);
            ASSERT_NE(at, reads.end()) << c.name << " " << option;
            EXPECT_EQ(at[1], value) << c.name << " " << option;
        }
        const std::vector<std::string> writes(input + 2, args.end() - 1);
        ASSERT_GE(writes.size(), 2u);
        EXPECT_EQ(writes[0], "-f");
        EXPECT_EQ(writes[1], c.muxer);
        std::string filter;
        for (const char* option : {"-vf", "-filter_complex"}) {
            const auto at = std::find(writes.begin(), writes.end(), option);
            filter = at != writes.end() && at + 1 != writes.end() ? at[1] : filter;
        }
        EXPECT_EQ(filter.substr(0, c.filter.size()), c.filter) << c.name << ": " << filter;
        EXPECT_EQ(filter.empty(), c.filter.empty()) << c.name << ": " << filter;
    }
    // A name is a file's, whatever it starts with: never an option, nor one of ffmpeg's
    // protocols.
    for (const char* name : {"-clip.mp4.part-x", "file:abc.mp4.part-x", "pipe:1.part-x"}) {
        EXPECT_EQ(host::ffmpegArguments(host::VideoFormat::Mp4, 8, 8, 60, name).back(),
                  std::string("file:") + name);
    }
}

// The size of a video: that of its frames, but for an mp4's odd sides, which H.264's 4:2:0
// pictures cannot have: one column or row less (or more, for a side of 1).
TEST(FrameFiles, VideosKeepTheFramesSizeWhereTheirFormatCan) {
    using host::VideoFormat;
    const struct {
        VideoFormat format;
        std::uint32_t width, height;
        host::VideoSize made;
    } cases[] = {
        {VideoFormat::Mp4, 641, 361, {640, 360}}, {VideoFormat::Mp4, 640, 360, {640, 360}},
        {VideoFormat::Mp4, 1, 5, {2, 4}},         {VideoFormat::Webm, 641, 361, {641, 361}},
        {VideoFormat::Gif, 33, 17, {33, 17}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(host::videoSizeFor(c.format, c.width, c.height), c.made)
            << c.width << "x" << c.height;
    }
}

// A GIF holds frame delays in whole hundredths of a second, and players show a delay under two
// as ten: frames at 60 a second would play at 10. The GIF's frames each last a delay a player
// keeps, and all of them as long as the frames given.
TEST(FrameFiles, GifsLastAsLongAsTheirFrames) {
    if (host::findOnPath("ffmpeg").empty() || host::findOnPath("ffprobe").empty()) {
        GTEST_SKIP() << "ffmpeg is not installed";
    }
    testsupport::ScratchDir dir{"quillmere-host"};
    const struct {
        double framesPerSecond;
        int frames;
        int delay; // hundredths of a second
    } cases[] = {{60, 120, 2}, {30, 60, 3}, {60.0 / 7, 10, 12}, {20, 20, 5}};
    for (const auto& c : cases) {
        const fs::path file = dir.path() / "a.gif";
        std::string error;
        auto encoder = host::VideoEncoder::open(file, 16, 16, c.framesPerSecond, error);
        ASSERT_TRUE(encoder) << error;
        for (int i = 0; i < c.frames; ++i) {
            // Each frame unlike the one before, so none is merged into another.
            std::vector<std::uint8_t> rgba(16 * 16 * 4, static_cast<std::uint8_t>(i * 37));
            ASSERT_EQ(encoder->writeFrame(rgba.data()), "");
        }
        ASSERT_EQ(encoder->finish(), "");
        EXPECT_DOUBLE_EQ(host::videoFrameRateFor(host::VideoFormat::Gif, c.framesPerSecond),
                         100.0 / c.delay);
        std::istringstream delays(probe(file, "frame=pkt_duration_time"));
        int shown = 0;
        for (std::string line; std::getline(delays, line); ++shown) {
            EXPECT_DOUBLE_EQ(std::stod(line), c.delay / 100.0)
                << c.framesPerSecond << " fps, frame " << shown;
        }
        const double lasts = c.frames / c.framesPerSecond;
        EXPECT_NEAR(std::stod(probe(file, "format=duration")), lasts, c.delay / 100.0)
            << c.framesPerSecond << " fps";
        EXPECT_NEAR(shown, lasts * 100 / c.delay, 1.0) << c.framesPerSecond << " fps";
    }
}

// Whatever goes wrong with ffmpeg is one message naming the video, and nothing is left behind.
TEST(FrameFiles, AFailingFfmpegIsOneMessageAndLeavesNothing) {
    testsupport::ScratchDir dir{"quillmere-host"};
    fs::create_directory(dir.path() / "bin");
    const fs::path ffmpeg = dir.path() / "bin" / "ffmpeg";
    const struct {
        const char* script;
        std::string says;
    } cases[] = {
        // Failing as it encodes; then failing as it is asked, before any frame, whether it
        // takes frames of this size.
        {"#!/bin/sh\ncase \"$*\" in *pipe:0*) ;; *) exit 0;; esac\n"
         "echo first >&2\necho the last words >&2\nexit 1\n",
         "(the last words)"},
        {"#!/bin/sh\necho '[x @ 0x1] first' >&2\necho the last words >&2\nexit 1\n",
         "ffmpeg will not encode frames of 64x64 for it (first)"},
        {"not a program\n", "cannot start " + ffmpeg.string() + ": Exec format error"},
    };
    PathOverride path((dir.path() / "bin").c_str());
    const auto rgba = pattern(64, 64);
    for (const auto& c : cases) {
        std::ofstream(ffmpeg) << c.script;
        fs::permissions(ffmpeg, fs::perms(0755));
        std::string error;
        if (auto encoder = host::VideoEncoder::open(dir.path() / "v.mp4", 64, 64, 60, error)) {
            // It fails a write or at the end, as the pipe and the process's end fall out.
            for (int i = 0; i < 100 && error.empty(); ++i) {
                error = encoder->writeFrame(rgba.data());
            }
            error = error.empty() ? encoder->finish() : error;
            EXPECT_NE(error.find(dir.path() / "v.mp4"), std::string::npos) << error;
        }
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
        EXPECT_EQ(filesIn(dir.path()), std::vector<fs::path>{"bin"}) << c.script;
    }
}

TEST(FrameFiles, VideoShowsTheFrameTopRowFirst) {
    if (host::findOnPath("ffmpeg").empty()) {
        GTEST_SKIP() << "ffmpeg is not installed";
    }
    testsupport::ScratchDir dir{"quillmere-host"};
    // Stored bottom row first: black rows, then white ones, which are the top of the picture.
    // Tall enough that one writev cannot take every row.
    const std::uint32_t width = 16, height = 2100;
    std::vector<std::uint8_t> rgba(std::size_t{width} * height * 4, 255);
    std::fill(rgba.begin(), rgba.begin() + static_cast<std::ptrdiff_t>(rgba.size() / 2), 0);
    for (std::size_t i = 3; i < rgba.size(); i += 4) {
        rgba[i] = 255;
    }
    std::string error;
    auto encoder = host::VideoEncoder::open(dir.path() / "a.mp4", width, height, 60, error);
    ASSERT_TRUE(encoder) << error;
    ASSERT_EQ(encoder->writeFrame(rgba.data()), "");
    ASSERT_EQ(encoder->finish(), "");

    const std::string command = "ffmpeg -v error -i " + (dir.path() / "a.mp4").string() +
                                " -frames:v 1 -f rawvideo -pix_fmt gray -";
    std::FILE* decoder = ::popen(command.c_str(), "r");
    ASSERT_NE(decoder, nullptr);
    std::vector<std::uint8_t> gray(std::size_t{width} * height);
    const std::size_t got = std::fread(gray.data(), 1, gray.size(), decoder);
    ::pclose(decoder);
    ASSERT_EQ(got, gray.size());
    EXPECT_GT(gray.front(), 200) << "the top row is white";
    EXPECT_LT(gray.back(), 50) << "the bottom row is black";
}
