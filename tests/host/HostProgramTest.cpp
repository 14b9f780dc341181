// SPDX-License-Identifier: MIT
// The host program as users run it: a real process, its files, its messages and exit status.
#include "support/PngRead.h"
#include "support/ProgramRun.h"
#include "support/SceneFixture.h"
#include "support/ScratchDir.h"
#include "support/Weston.h"
#include "support/assetFixtures.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <glob.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <spawn.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace {

using Args = std::vector<std::string>;

Args operator+(Args head, const Args& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

// The words of `text`, split at spaces.
Args words(const std::string& text) {
    Args split;
    std::istringstream in(text);
    for (std::string word; in >> word;) {
        split.push_back(word);
    }
    return split;
}

std::string slurp(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class HostProgram : public testing::Test {
protected:
    void SetUp() override { fs::create_directories(work); }

    // Runs the host in `work` with `args`, its environment changed by `env` ("NAME=value"
    // sets, "NAME" takes away).
    testsupport::ProgramRun host(const Args& args, const Args& env = {}) {
        return testsupport::runProgram(QUILLMERE_HOST, args,
                                       {.workDir = work, .environment = env, .mergeErrors = false});
    }

    // A module laid out with the stand-in character beside it, unless the build has the
    // default character: then the build's own module. Returns the --module option to use.
    Args sceneModule() {
        const fs::path buildResources = fs::path(QUILLMERE_MODULE).parent_path() / "quillmere";
        if (fs::exists(buildResources / "demon.model") &&
            fs::exists(buildResources / "demon.png")) {
            return {};
        }
        const fs::path lib = dir / "lib";
        fs::create_directories(lib / "quillmere");
        fs::copy_file(fs::canonical(QUILLMERE_MODULE), lib / "libquillmere.so");
        for (const auto& entry : fs::directory_iterator(buildResources)) {
            fs::copy_file(entry.path(), lib / "quillmere" / entry.path().filename());
        }
        EXPECT_TRUE(fixture::writeScene(lib / "quillmere"));
        return {"--module", (lib / "libquillmere.so").string()};
    }

    static std::vector<fs::path> files(const fs::path& folder) {
        std::vector<fs::path> names;
        if (fs::exists(folder)) {
            for (const auto& entry : fs::directory_iterator(folder)) {
                names.push_back(entry.path().filename());
            }
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    // The user's own character (the orange cube) in `dir`/mine, for runs that lay files over
    // the module's.
    Args userFiles() {
        EXPECT_TRUE(fixture::writeScene(dir / "mine"));
        return {"--model", (dir / "mine" / "demon.model").string(), "--texture",
                (dir / "mine" / "demon.png").string()};
    }

    // What a run that did not finish may have left in `work` and in its temporary folder
    // `tmp`: anything half-made, anything of its own, a folder it made and left empty. Frames
    // it wrote whole may stay.
    std::vector<std::string> leftovers(const fs::path& tmp) const {
        std::vector<std::string> left;
        for (const auto& entry : fs::recursive_directory_iterator(work)) {
            const std::string name = entry.path().filename().string();
            const bool frame = name.rfind("frame-", 0) == 0 && entry.path().extension() == ".png";
            if (entry.is_directory() ? fs::is_empty(entry.path())
                                     : !frame || testsupport::readPng(entry.path()).empty()) {
                left.push_back(fs::relative(entry.path(), work).string());
            }
        }
        for (const auto& entry : fs::directory_iterator(tmp)) {
            left.push_back(entry.path().string());
        }
        return left;
    }

    // An `ffmpeg` of the test's own, first on PATH, that runs `script` (sh) when the host starts
    // it to encode (it also starts it, with no frames, to ask whether it takes their size:
    // that one it lets pass). Returns the environment to run the host with.
    Args fakeEncoder(const std::string& script) {
        const fs::path bin = dir / "fake";
        fs::create_directories(bin);
        std::ofstream(bin / "ffmpeg") << "#!/bin/sh\ncase \"$*\" in *pipe:0*) ;; *) exit 0;; esac\n"
                                      << script << "\n";
        fs::permissions(bin / "ffmpeg", fs::perms::owner_all);
        const char* path = std::getenv("PATH");
        return {"PATH=" + bin.string() + ":" + (path ? path : "/usr/bin:/bin")};
    }

    testsupport::ScratchDir scratch{"quillmere-host-test"};
    const fs::path dir = scratch.path();
    const fs::path work = dir / "work";
};

// The process `pidFile` names (written by a fake encoder) has ended: it is gone, or a zombie
// that only its new parent has still to reap, within a few seconds.
bool ended(const fs::path& pidFile) {
    std::ifstream in(pidFile);
    pid_t pid = 0;
    if (!(in >> pid) || pid <= 0) {
        return true;
    }
    for (int look = 0; look < 500; ++look) {
        const std::string stat = slurp("/proc/" + std::to_string(pid) + "/stat");
        const std::size_t name = stat.rfind(") ");
        if (name == std::string::npos || stat.compare(name + 2, 1, "Z") == 0) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Waits for `marker` to appear: false after `limit`.
bool appears(const fs::path& marker, std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!fs::exists(marker)) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Hang guards: a run the host should end at once ends well within these under the address
// sanitizer and under qemu-user too.
constexpr std::chrono::seconds kPromptly{20};
constexpr std::chrono::seconds kWholeRun{120};

// The share of a frame's pixels in the orange of the user's cube.
double orangeShare(const testsupport::RgbaImage& frame) {
    int orange = 0;
    for (std::size_t i = 0; i < frame.rgba.size(); i += 4) {
        const std::uint8_t* p = &frame.rgba[i];
        orange += p[0] > 150 && p[1] > 70 && p[2] < 80 ? 1 : 0;
    }
    return frame.rgba.empty() ? 0.0 : 4.0 * orange / static_cast<double>(frame.rgba.size());
}

bool haveFfmpeg() {
    return std::system("command -v ffmpeg >/dev/null 2>&1") == 0;
}

int lineCount(const std::string& text) {
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

// Lines the host itself wrote (the module's log lines go to stderr as well).
std::vector<std::string> hostLines(const std::string& text) {
    return testsupport::linesStartingWith(text, "quillmere: ");
}

TEST_F(HostProgram, HeadlessFramesShowTheSceneAtTheAskedSize) {
    const Args module = sceneModule();
    const testsupport::ProgramRun run =
        host(module + words("--headless --frames 10 --size 320x240 --out frames"));
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<fs::path> expected;
    for (int i = 1; i <= 10; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "frame-%04d.png", i);
        expected.emplace_back(name);
    }
    EXPECT_EQ(files(work / "frames"), expected);

    for (const auto& name : expected) {
        const testsupport::RgbaImage image = testsupport::readPng(work / "frames" / name);
        ASSERT_EQ(image.width, 320u) << name;
        ASSERT_EQ(image.height, 240u) << name;
        ASSERT_FALSE(image.rgba.empty()) << name;
        // The top corners show the background; the floor reaches the bottom ones.
        for (auto [x, y] : {std::pair{2u, 2u}, std::pair{317u, 2u}}) {
            EXPECT_TRUE(fixture::isClearColour(image.at(x, y))) << name << " at " << x << "," << y;
        }
        // The character stands in the middle third of the frame, above the floor, which
        // starts a little below half the frame's height.
        int covered = 0, total = 0;
        for (std::uint32_t y = 48; y < 120; ++y) {
            for (std::uint32_t x = 107; x < 213; ++x, ++total) {
                covered += fixture::isClearColour(image.at(x, y)) ? 0 : 1;
            }
        }
        EXPECT_GT(covered, total / 20) << name;
    }
    // Quiet when not on a terminal: one summary line, no progress.
    EXPECT_EQ(lineCount(run.out), 1) << run.out;
    EXPECT_NE(run.out.find("10 frames at 320x240 offscreen"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("mean"), std::string::npos);
    EXPECT_NE(run.out.find("worst"), std::string::npos);
    EXPECT_NE(run.out.find(" ms a frame on "), std::string::npos) << "the writing time\n"
                                                                  << run.out;
    EXPECT_NE(run.out.find("10 PNG frames in frames"), std::string::npos) << run.out;
    EXPECT_EQ(run.err.find('\r'), std::string::npos);
}

TEST_F(HostProgram, StillEveryAndVideoWriteWhatWasAskedFor) {
    const Args module = sceneModule();
    testsupport::ProgramRun run =
        host(module + words("--frames 6 --size 64x48 --out one --still 4"));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(files(work / "one"), std::vector<fs::path>{"frame-0004.png"});

    run = host(module + words("--frames 10 --size 64x48 --out some --every 4"));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(files(work / "some"),
              (std::vector<fs::path>{"frame-0001.png", "frame-0005.png", "frame-0009.png"}));

    // Two refreshes a frame, paced at 60 Hz: still one file a frame.
    run = host(module + words("--frames 3 --size 32x32 --frame-interval 2 --realtime --out paced"));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(files(work / "paced").size(), 3u);

    if (std::system("command -v ffmpeg >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "ffmpeg is not installed";
    }
    run = host(module + words("--frames 8 --size 64x48 --video turn.gif"));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(files(work), (std::vector<fs::path>{"one", "paced", "some", "turn.gif"}));
    EXPECT_EQ(slurp(work / "turn.gif").rfind("GIF89a", 0), 0u);
    EXPECT_NE(run.out.find("wrote the video turn.gif"), std::string::npos) << run.out;
}

TEST_F(HostProgram, BadInputGetsOneMessageAndLeavesNothing) {
    std::ofstream(work / "not-a-module.so") << "hello";
    std::ofstream(work / "a-file") << "x";
    ASSERT_EQ(::mkfifo((work / "fifo").c_str(), 0644), 0);
    const Args ok = words("--headless --frames 2 --size 32x32");
    struct Case {
        Args args;
        Args env;
        std::string says;
    };
    const std::vector<Case> cases = {
        {{"--bogus"}, {}, "--bogus"},
        {words("--size 0x10"), {}, "--size"},
        {words("--frames -1"), {}, "--frames"},
        {ok + words("--video clip.avi"), {}, ".mp4, .webm or .gif"},
        {ok + words("--module /no/such/module.so"), {}, "cannot load module /no/such/module.so"},
        {ok + words("--module not-a-module.so"), {}, "cannot load module ./not-a-module.so"},
        {ok + Args{"--module", QUILLMERE_PLATFORM_LIBRARY}, {}, "no class \"Quillmere\""},
        {ok + Args{"--module", QUILLMERE_STILL_MODULE}, {}, "presented no frame"},
        {ok + words("--out frames"),
         {"__EGL_VENDOR_LIBRARY_FILENAMES=/nonexistent.json"},
         "no OpenGL ES 2.0 context"},
        {words("--window --frames 2"),
         {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER=x11"},
         "--window"},
        {ok + words("--out /proc/quillmere-frames"), {}, "cannot create output folder"},
        {ok + words("--out a-file"), {}, "not a folder"},
        {ok + words("--out frames --video clip.mp4"),
         {"PATH=/nonexistent"},
         "ffmpeg was not found"},
        {ok + words("--video no/such/folder/clip.mp4"), {}, "cannot write no/such/folder/clip.mp4"},
        // Read, a FIFO would wait for a writer for ever.
        {ok + words("--model fifo"), {}, "--model: fifo is a FIFO"},
        {ok + words("--texture fifo"), {}, "--texture: fifo is a FIFO"},
        {ok + words("--module fifo"), {}, "cannot load module ./fifo: it is not a file"},
    };
    const auto before = files(work);
    for (const auto& c : cases) {
        std::string shown;
        for (const auto& word : c.args) {
            shown += word + " ";
        }
        const testsupport::ProgramRun run = host(c.args, c.env);
        EXPECT_NE(run.status, 0) << shown;
        const auto lines = hostLines(run.err);
        ASSERT_EQ(lines.size(), 1u) << shown << "\n" << run.err;
        EXPECT_NE(lines[0].find(c.says), std::string::npos) << shown << ": " << lines[0];
        EXPECT_TRUE(run.out.empty()) << shown << ": " << run.out;
        EXPECT_EQ(files(work), before) << shown << " left something behind";
    }
}

// Without a display that can really be reached (none named, or one named but not there), a run
// goes offscreen and says so in one line, and --window fails with one message instead of
// running in a window nobody sees.
TEST_F(HostProgram, WithoutADisplayARunGoesOffscreenAndSaysSoAndWindowFails) {
    glob_t cards{};
    const bool drm = ::glob("/dev/dri/card[0-9]*", 0, nullptr, &cards) == 0;
    ::globfree(&cards);
    if (drm) {
        GTEST_SKIP() << "this machine has a DRM device, where a window may open";
    }
    const Args module = sceneModule();
    const Args noDisplays[] = {
        {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"},
        {"DISPLAY=:937", "WAYLAND_DISPLAY=/nonexistent/wayland-9", "SDL_VIDEODRIVER"},
    };
    for (const Args& env : noDisplays) {
        SCOPED_TRACE(env[0]);
        testsupport::ProgramRun run = host(module + words("--frames 3 --size 32x32"), env);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.out.find("3 frames at 32x32 offscreen"), std::string::npos) << run.out;
        std::vector<std::string> lines = hostLines(run.err);
        ASSERT_EQ(lines.size(), 1u) << run.err;
        EXPECT_EQ(lines[0].rfind("quillmere: no display to show a window on (", 0), 0u) << lines[0];
        EXPECT_NE(lines[0].find("): rendering offscreen"), std::string::npos) << lines[0];

        run = host(module + words("--window --frames 3 --size 32x32"), env);
        EXPECT_EQ(run.status, 1);
        EXPECT_TRUE(run.out.empty()) << run.out;
        EXPECT_EQ(lineCount(run.err), 1) << run.err;
        EXPECT_EQ(run.err.rfind("quillmere: --window: no display to show a window on (", 0), 0u)
            << run.err;
    }
}

// Ctrl-C, a kill or a closed terminal, at any point of a run: the run ends with 128 + the
// signal's number (or, before the program has started, by the signal itself) and leaves nothing
// half-made: no temporary file, no folder of the user's files, no video, no empty folder.
TEST_F(HostProgram, ASignalAtAnyPointLeavesNothingHalfMade) {
    const fs::path tmp = dir / "tmp";
    fs::create_directories(tmp);
    Args args = userFiles() + words("--headless --frames 100000000 --size 64x48 --out frames");
    if (haveFfmpeg()) {
        args = args + words("--video v.mp4");
    }
    const int signals[] = {SIGTERM, SIGINT, SIGHUP};
    const int delaysMs[] = {0, 5, 15, 30, 50, 80, 120, 170, 230, 300, 400, 550, 750, 1000};
    int tries = 0, untidy = 0;
    for (const int delay : delaysMs) {
        const int signal = signals[tries++ % 3];
        testsupport::RunningProgram running(
            QUILLMERE_HOST, args,
            {.workDir = work, .environment = {"TMPDIR=" + tmp.string()}, .mergeErrors = false});
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        running.signal(signal);
        const testsupport::ProgramRun run = running.wait();
        const std::string at = std::to_string(delay) + " ms, signal " + std::to_string(signal);
        EXPECT_TRUE(run.status == 128 + signal || (run.status == -1 && run.signal == signal))
            << at << ": status " << run.status << ", signal " << run.signal << "\n"
            << run.err;
        if (run.status == 128 + signal) {
            const auto lines = hostLines(run.err);
            EXPECT_EQ(lines.size(), 1u) << at << "\n" << run.err;
            EXPECT_NE(run.err.find("interrupted by SIG"), std::string::npos) << at << run.err;
        }
        const auto left = leftovers(tmp);
        untidy += left.empty() ? 0 : 1;
        for (const auto& name : left) {
            ADD_FAILURE() << at << " left " << name;
        }
        for (const auto& entry : fs::directory_iterator(work)) {
            fs::remove_all(entry.path());
        }
        for (const auto& entry : fs::directory_iterator(tmp)) {
            fs::remove_all(entry.path());
        }
    }
    EXPECT_EQ(untidy, 0) << untidy << " of " << tries << " tries left something behind";
}

// A signal while the module starts, when the run has made all it makes: the folder of the
// user's files, the video's temporary file, the frames' folder. Each goes, and the run says so.
TEST_F(HostProgram, ASignalWhileTheModuleStartsRemovesWhatTheRunMade) {
    const fs::path tmp = dir / "tmp";
    fs::create_directories(tmp);
    const fs::path marker = dir / "blocked";
    Args args = Args{"--module", QUILLMERE_FAULT_MODULE} + userFiles() +
                words("--headless --frames 10 --size 64x48 --out frames");
    const bool video = haveFfmpeg();
    if (video) {
        args = args + words("--video v.mp4");
    }
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        fs::remove(marker);
        testsupport::RunningProgram running(
            QUILLMERE_HOST, args,
            {.workDir = work,
             .environment = {"TMPDIR=" + tmp.string(), "QUILLMERE_TEST_BLOCK=" + marker.string()},
             .mergeErrors = false});
        const auto giveUp = std::chrono::steady_clock::now() + kPromptly;
        while (!fs::exists(marker) && running.alive() &&
               std::chrono::steady_clock::now() < giveUp) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_TRUE(fs::exists(marker))
            << "the module never started: " << running.wait(kPromptly).err;
        EXPECT_FALSE(fs::is_empty(tmp)) << "the user's files are laid over the module's";
        EXPECT_TRUE(fs::is_directory(work / "frames"));
        int parts = 0;
        for (const auto& entry : fs::directory_iterator(work)) {
            parts += entry.path().filename().string().rfind("v.mp4.part", 0) == 0 ? 1 : 0;
        }
        EXPECT_EQ(parts, video ? 1 : 0);

        running.signal(signal);
        const testsupport::ProgramRun run = running.wait(kPromptly);
        EXPECT_EQ(run.status, 128 + signal) << run.err;
        const auto lines = hostLines(run.err);
        ASSERT_EQ(lines.size(), 1u) << run.err;
        EXPECT_NE(lines[0].find("interrupted by SIG"), std::string::npos) << lines[0];
        EXPECT_NE(lines[0].find("removed"), std::string::npos) << lines[0];
        if (video) {
            EXPECT_NE(lines[0].find("v.mp4"), std::string::npos) << lines[0];
        }
        EXPECT_EQ(leftovers(tmp), std::vector<std::string>{}) << lines[0];
        EXPECT_TRUE(files(work).empty());
    }
}

// The user's file changes after the host has checked it (another process empties it): the run
// shows what the host checked. And when the module cannot load what the host laid over its
// own, the run fails naming the user's file, which stays as it was.
TEST_F(HostProgram, TheModuleReadsExactlyTheFilesTheHostChecked) {
    const fs::path tmp = dir / "tmp";
    fs::create_directories(tmp);
    const fs::path model = dir / "mine" / "demon.model";
    const fs::path texture = dir / "mine" / "demon.png";
    const struct {
        std::string fault;
        const fs::path& named; // the file the run fails naming; empty: the run succeeds
    } cases[] = {
        {"QUILLMERE_TEST_TRUNCATE=" + model.string(), {}},
        {"QUILLMERE_TEST_TRUNCATE=" + texture.string(), {}},
        {"QUILLMERE_TEST_TRUNCATE_RESOURCE=demon.model", model},
        {"QUILLMERE_TEST_TRUNCATE_RESOURCE=demon.png", texture},
    };
    for (const auto& c : cases) {
        const Args args = Args{"--module", QUILLMERE_FAULT_MODULE} + userFiles() +
                          words("--headless --frames 1 --size 160x120 --out frames");
        const auto sizes = std::pair{fs::file_size(model), fs::file_size(texture)};
        const testsupport::ProgramRun run =
            testsupport::runProgram(QUILLMERE_HOST, args,
                                    {.workDir = work,
                                     .environment = {"TMPDIR=" + tmp.string(), c.fault},
                                     .mergeErrors = false});
        if (c.named.empty()) {
            EXPECT_EQ(run.status, 0) << c.fault << "\n" << run.err;
            EXPECT_GT(orangeShare(testsupport::readPng(work / "frames" / "frame-0001.png")), 0.1)
                << c.fault << ": the user's character as the host checked it";
        } else {
            EXPECT_EQ(run.status, 1) << c.fault << "\n" << run.err;
            const auto lines = hostLines(run.err);
            ASSERT_EQ(lines.size(), 1u) << c.fault << "\n" << run.err;
            EXPECT_NE(lines[0].find(c.named.string()), std::string::npos) << lines[0];
            EXPECT_NE(lines[0].find("could not load"), std::string::npos) << lines[0];
            EXPECT_EQ(std::pair(fs::file_size(model), fs::file_size(texture)), sizes)
                << c.fault << ": the user's files are untouched";
            EXPECT_TRUE(files(work).empty()) << c.fault;
        }
        EXPECT_TRUE(fs::is_empty(tmp)) << c.fault;
        fs::remove_all(work / "frames");
    }
}

// A video's name is a path, whatever it looks like: not one of ffmpeg's protocols, nor an
// option of its.
TEST_F(HostProgram, AVideosNameIsTheFileItNames) {
    if (!haveFfmpeg()) {
        GTEST_SKIP() << "ffmpeg is not installed";
    }
    for (const std::string name : {"file:abc.mp4", "clip:v2.mp4", "-clip.mp4", "pipe:1.gif"}) {
        const testsupport::ProgramRun run =
            host(words("--headless --frames 2 --size 32x32") + Args{"--video=" + name});
        EXPECT_EQ(run.status, 0) << name << "\n" << run.err;
        EXPECT_NE(run.out.find("wrote the video " + name), std::string::npos) << run.out;
        EXPECT_EQ(files(work), std::vector<fs::path>{name});
        const std::string bytes = slurp(work / name);
        EXPECT_NE(bytes.substr(0, 12).find(name.ends_with(".gif") ? "GIF89a" : "ftyp"),
                  std::string::npos)
            << name << " holds " << bytes.size() << " bytes";
        fs::remove(work / name);
    }
}

// An mp4 at odd sides is cut to even ones (H.264 needs them), and the summary says so.
TEST_F(HostProgram, AnMp4AtOddSidesSaysItsSize) {
    if (!haveFfmpeg()) {
        GTEST_SKIP() << "ffmpeg is not installed";
    }
    const testsupport::ProgramRun run = host(words("--frames 2 --size 641x361 --video v.mp4"));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("2 frames at 641x361"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("the video v.mp4 (640x360"), std::string::npos) << run.out;
    const testsupport::ProgramRun probe = testsupport::runProgram(
        "/usr/bin/env",
        words("ffprobe -v error -show_entries stream=width,height -of csv=p=0 v.mp4"),
        {.workDir = work, .environment = {}, .mergeErrors = false});
    EXPECT_EQ(probe.out, "640,360\n");
}

// One folder of frames takes one run at a time: a second run into it is refused while the
// first writes there, so the folder never holds a mix of two runs' frames. Two runs into one
// video each make a whole one, and the one that ends last is what stays.
TEST_F(HostProgram, AFolderOfFramesTakesOneRunAtATime) {
    Args first = words("--headless --frames 100000000 --size 32x32 --out frames");
    testsupport::RunningProgram running(QUILLMERE_HOST, first,
                                        {.workDir = work, .environment = {}, .mergeErrors = false});
    while (!fs::exists(work / "frames" / "frame-000000001.png")) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const testsupport::ProgramRun second =
        host(words("--headless --frames 3 --size 32x32 --out frames"));
    EXPECT_EQ(second.status, 1) << second.out;
    const auto lines = hostLines(second.err);
    ASSERT_EQ(lines.size(), 1u) << second.err;
    EXPECT_NE(lines[0].find("another run"), std::string::npos) << lines[0];
    EXPECT_TRUE(second.out.empty()) << second.out;
    running.signal(SIGINT);
    EXPECT_EQ(running.wait().status, 130);
    for (const auto& name : files(work / "frames")) {
        EXPECT_EQ(name.string().size(), std::string("frame-000000001.png").size())
            << name << " is not the first run's";
    }
    // Once the first run is over, the folder is free again.
    EXPECT_EQ(host(words("--headless --frames 3 --size 32x32 --out frames")).status, 0);
    EXPECT_TRUE(fs::exists(work / "frames" / "frame-0003.png"));

    if (!haveFfmpeg()) {
        return;
    }
    testsupport::RunningProgram longer(QUILLMERE_HOST,
                                       words("--headless --frames 90 --size 32x32 --video v.gif"),
                                       {.workDir = work, .environment = {}, .mergeErrors = false});
    const testsupport::ProgramRun shorter =
        host(words("--headless --frames 30 --size 32x32 --video v.gif"));
    const testsupport::ProgramRun other = longer.wait();
    EXPECT_EQ(shorter.status, 0) << shorter.err;
    EXPECT_EQ(other.status, 0) << other.err;
    const testsupport::ProgramRun probe = testsupport::runProgram(
        "/usr/bin/env",
        words("ffprobe -v error -count_frames -show_entries stream=nb_read_frames -of csv=p=0 "
              "v.gif"),
        {.workDir = work, .environment = {}, .mergeErrors = false});
    EXPECT_TRUE(probe.out == "75\n" || probe.out == "25\n") << "a whole video: " << probe.out;
    EXPECT_EQ(files(work), (std::vector<fs::path>{"frames", "v.gif"}));
}

// Out of memory, wherever it runs out (the drawable, the frame read back, the PNG), the run
// ends with one message and nothing half-written: no abort. The GL driver's own threads are
// fixed at two, which keeps the driver itself starting under these limits.
TEST_F(HostProgram, OutOfMemoryIsOneMessage) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer needs more address space than any limit here";
#else
    for (const char* kilobytes : {"1300000", "2500000", "3000000"}) {
        const testsupport::ProgramRun run = testsupport::runProgram(
            "/bin/sh",
            Args{"-c", "ulimit -v $0 && exec \"$@\"", kilobytes, QUILLMERE_HOST} +
                words("--headless --frames 1 --size 16384x16384 --out frames"),
            {.workDir = work, .environment = {"LP_NUM_THREADS=2"}, .mergeErrors = false});
        EXPECT_TRUE(run.status == 0 || run.status == 1)
            << kilobytes << " KB: status " << run.status << ", signal " << run.signal << "\n"
            << run.err;
        if (run.status == 0) {
            EXPECT_EQ(files(work / "frames"), std::vector<fs::path>{"frame-0001.png"});
        } else {
            EXPECT_EQ(hostLines(run.err).size(), 1u) << kilobytes << " KB\n" << run.err;
            EXPECT_TRUE(files(work).empty()) << kilobytes << " KB";
        }
        fs::remove_all(work / "frames");
    }
#endif
}

TEST_F(HostProgram, HelpIsCompleteAndVersionPrints) {
    testsupport::ProgramRun run = host({"--help"});
    EXPECT_EQ(run.status, 0);
    for (const char* option : {"--module", "--window", "--headless", "--size", "--fullscreen",
                               "--frame-interval", "--frames", "--realtime", "--out", "--every",
                               "--still", "--video", "--version", "--help"}) {
        EXPECT_NE(run.out.find(option), std::string::npos) << option;
    }
    run = host({"--version"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out.rfind("quillmere ", 0), 0u) << run.out;
}

// Help on a terminal fits the terminal's width, however wide.
TEST_F(HostProgram, HelpOnATerminalFitsItsWidth) {
    for (const unsigned short columns : {std::uint16_t{60}, std::uint16_t{132}}) {
        const testsupport::ProgramRun run =
            testsupport::runOnTerminal(QUILLMERE_HOST, {"--help"}, columns);
        EXPECT_EQ(run.status, 0);
        const std::string& text = run.out;
        std::size_t widest = 0;
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);) {
            widest = std::max(widest, line.size());
        }
        EXPECT_LE(widest, columns) << text;
        EXPECT_GT(widest, columns - 20u) << "the lines use the width\n" << text;
    }
}

TEST_F(HostProgram, WindowModeRunsOnADisplay) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
        GTEST_SKIP() << "no X display (the test script runs the suite under Xvfb)";
    }
    const Args module = sceneModule();
    for (const Args& mode : {Args{"--window"}, Args{}}) {
        const testsupport::ProgramRun run =
            host(module + mode + words("--frames 5 --size 200x150"));
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.out.find("5 frames at 200x150 in a window"), std::string::npos) << run.out;
        EXPECT_TRUE(hostLines(run.err).empty()) << run.err;
    }
}

// The window destroyed by another client, as `xdotool windowclose` or a window manager that
// kills does: the run ends as if the window had been closed, with its summary and status 0,
// and no X error.
TEST_F(HostProgram, AWindowDestroyedFromOutsideEndsTheRunAsClosed) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display || std::system("command -v xdotool >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "needs an X display and xdotool";
    }
    testsupport::RunningProgram running(QUILLMERE_HOST, words("--window --size 200x150"),
                                        {.workDir = work, .environment = {}, .mergeErrors = false});
    const Args search = {"xdotool",       "search", "--sync",
                         "--onlyvisible", "--pid",  std::to_string(running.pid())};
    const testsupport::ProgramRun found = testsupport::runProgram("/usr/bin/env", search);
    ASSERT_EQ(found.status, 0) << found.out;
    const std::string window = words(found.out).front();
    EXPECT_EQ(testsupport::runProgram("/usr/bin/env", {"xdotool", "windowclose", window}).status,
              0);
    const testsupport::ProgramRun run = running.wait();
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("in a window"), std::string::npos) << run.out;
    EXPECT_EQ(run.err.find("X Error"), std::string::npos) << run.err;
    // The renderer's teardown still has its context: every object is deleted without an error.
    EXPECT_EQ(run.err.find("GLError"), std::string::npos) << run.err;
}

// An encoder that does not read, or that never finishes: Ctrl-C, a kill or a closed terminal
// still end the run at once, stop the encoder (and what it started) and remove the video.
TEST_F(HostProgram, ASignalEndsTheRunWhateverTheEncoderDoes) {
    const fs::path tmp = dir / "tmp";
    fs::create_directories(tmp);
    const fs::path marker = dir / "encoding", pid = dir / "encoder.pid";
    const struct {
        const char* does;
        std::string script;
    } encoders[] = {
        {"reads nothing",
         "touch " + marker.string() + "; echo $$ >" + pid.string() + "; exec sleep 1000"},
        {"never finishes", "cat >/dev/null; touch " + marker.string() + "; sleep 1000 & echo $! >" +
                               pid.string() + "; wait"},
    };
    for (const auto& encoder : encoders) {
        for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
            const std::string at = std::string(encoder.does) + ", signal " + std::to_string(signal);
            fs::remove(marker);
            Args env = fakeEncoder(encoder.script) + Args{"TMPDIR=" + tmp.string()};
            // A frame larger than a pipe holds: the host waits in its write.
            testsupport::RunningProgram running(
                QUILLMERE_HOST,
                userFiles() + words("--headless --frames 5 --size 320x240 --video v.mp4"),
                {.workDir = work, .environment = env, .mergeErrors = false});
            ASSERT_TRUE(appears(marker, kWholeRun)) << at;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            running.signal(signal);
            const testsupport::ProgramRun run = running.wait(kPromptly);
            EXPECT_FALSE(run.timedOut) << at << ": the signal was not acted on";
            EXPECT_EQ(run.status, 128 + signal) << at << "\n" << run.err;
            const auto lines = hostLines(run.err);
            ASSERT_EQ(lines.size(), 1u) << at << "\n" << run.err;
            EXPECT_NE(lines[0].find("removed the unfinished video v.mp4"), std::string::npos)
                << at << ": " << lines[0];
            EXPECT_EQ(leftovers(tmp), std::vector<std::string>{}) << at;
            EXPECT_TRUE(ended(pid)) << at << ": the encoder outlived the run";
        }
    }
}

// An encoder that says it succeeded but wrote no video: the run fails and keeps nothing.
TEST_F(HostProgram, AVideoIsWrittenOnlyWhenItsFileHoldsOne) {
    const bool probe = std::system("command -v ffprobe >/dev/null 2>&1") == 0;
    const struct {
        const char* script;
        const char* says;
        bool needsProbe;
    } encoders[] = {
        {"cat >/dev/null; exit 0", "ffmpeg ended without writing v.mp4", false},
        {"cat >/dev/null; for a; do last=$a; done; echo garbage >\"${last#file:}\"",
         "v.mp4 holds no video of 64x48", true},
    };
    for (const auto& encoder : encoders) {
        if (encoder.needsProbe && !probe) {
            continue;
        }
        const testsupport::ProgramRun run = host(
            words("--headless --frames 3 --size 64x48 --video v.mp4"), fakeEncoder(encoder.script));
        EXPECT_EQ(run.status, 1) << encoder.script << "\n" << run.out;
        const auto lines = hostLines(run.err);
        ASSERT_EQ(lines.size(), 1u) << encoder.script << "\n" << run.err;
        EXPECT_NE(lines[0].find(encoder.says), std::string::npos) << lines[0];
        EXPECT_TRUE(run.out.empty()) << run.out;
        EXPECT_TRUE(files(work).empty()) << encoder.script;
    }
}

// A file size limit (ulimit -f) is a failed write with one message, not the end of the process
// by SIGXFSZ with the frame's temporary file, the lock file and the folder left behind.
TEST_F(HostProgram, AFileSizeLimitIsOneMessage) {
    const testsupport::ProgramRun run = testsupport::runProgram(
        "/bin/sh",
        Args{"-c", "ulimit -f 50 && exec \"$@\"", "sh"} + testsupport::commandFor(QUILLMERE_HOST) +
            words("--headless --frames 3 --size 1280x720 --out frames"),
        {.workDir = work, .environment = {}, .mergeErrors = false});
    EXPECT_EQ(run.status, 1) << "signal " << run.signal << "\n" << run.err;
    const auto lines = hostLines(run.err);
    ASSERT_EQ(lines.size(), 1u) << run.err;
    EXPECT_NE(lines[0].find("File too large"), std::string::npos) << lines[0];
    EXPECT_TRUE(files(work).empty());
}

// Started without a standard stream (`<&-`, `>&-`, `2>&-`), the host does not let one of its
// files take the stream's place, where its messages and the module's log would be written into
// it: a fake encoder looks at what the host holds as its standard streams.
TEST_F(HostProgram, ClosedStandardStreamsAreNoneOfTheRunsFiles) {
    const fs::path report = dir / "streams";
    const Args env = fakeEncoder("for fd in 0 1 2; do readlink /proc/$PPID/fd/$fd; done >" +
                                 report.string() + "; cat >/dev/null; exit 1");
    for (const std::vector<int>& closed : {std::vector<int>{0}, std::vector<int>{1},
                                           std::vector<int>{2}, std::vector<int>{0, 1, 2}}) {
        fs::remove(report);
        testsupport::runProgram(
            QUILLMERE_HOST,
            userFiles() + words("--headless --frames 2 --size 64x48 --out frames --video v.mp4"),
            {.workDir = work, .environment = env, .mergeErrors = false, .closedStreams = closed});
        std::ifstream in(report);
        std::vector<std::string> streams;
        for (std::string line; std::getline(in, line);) {
            streams.push_back(line);
        }
        ASSERT_EQ(streams.size(), 3u) << "the encoder was not started";
        for (const int stream : closed) {
            EXPECT_EQ(streams[static_cast<std::size_t>(stream)], "/dev/null")
                << "stream " << stream << " of " << closed.size() << " closed";
        }
        fs::remove_all(work / "frames");
    }
}

// A video's name as long as its folder takes (255 bytes) is written, though its temporary
// name would be longer.
TEST_F(HostProgram, AVideoOfTheLongestNameIsWritten) {
    if (!haveFfmpeg()) {
        GTEST_SKIP() << "ffmpeg is not installed";
    }
    const std::string name = std::string(251, 'v') + ".gif";
    const testsupport::ProgramRun run =
        host(words("--headless --frames 2 --size 32x32") + Args{"--video", name});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(files(work), std::vector<fs::path>{name});
}

// An output that cannot be written, or frames the encoder cannot take, are refused before the
// module starts (it logs its GL renderer as it does): nothing is rendered in vain.
TEST_F(HostProgram, OutputsThatCannotBeWrittenAreRefusedBeforeRendering) {
    if (!haveFfmpeg()) {
        GTEST_SKIP() << "ffmpeg is not installed";
    }
    fs::create_directories(work / "d.mp4");
    const struct {
        std::string args;
        const char* says;
    } cases[] = {
        {"--frames 30 --size 320x240 --video d.mp4", "cannot write d.mp4: Is a directory"},
        {"--frames 1 --size 16384x16384 --video x.mp4",
         "ffmpeg will not encode frames of 16384x16384"},
    };
    for (const auto& c : cases) {
        const testsupport::ProgramRun run = host(words("--headless " + c.args));
        EXPECT_EQ(run.status, 1) << c.args;
        const auto lines = hostLines(run.err);
        ASSERT_EQ(lines.size(), 1u) << c.args << "\n" << run.err;
        EXPECT_NE(lines[0].find(c.says), std::string::npos) << lines[0];
        EXPECT_EQ(run.err.find("OpenGL ES"), std::string::npos) << c.args << ": rendered first\n"
                                                                << run.err;
        EXPECT_EQ(files(work), std::vector<fs::path>{"d.mp4"}) << c.args;
    }
}

// An X server of the test's own (Xvfb), to take away from under a window.
class OwnXServer {
public:
    OwnXServer() = default;
    OwnXServer(const OwnXServer&) = delete;
    OwnXServer& operator=(const OwnXServer&) = delete;
    ~OwnXServer() { kill(); }

    // Starts it; its display (":N") once it takes connections, or "" when it cannot start.
    std::string start() {
        int ready[2];
        if (::pipe(ready) != 0) {
            return {};
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, ready[0]);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const std::string fd = std::to_string(ready[1]);
        std::vector<std::string> args = {"Xvfb",       "-displayfd", fd,    "-screen", "0",
                                         "640x480x24", "-nolisten",  "tcp", "-noreset"};
        std::vector<char*> argv;
        for (std::string& arg : args) {
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);
        const int rc = ::posix_spawnp(&pid_, "Xvfb", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(ready[1]);
        std::string number;
        char c = 0;
        while (rc == 0 && ::read(ready[0], &c, 1) == 1 && c != '\n') {
            number += c;
        }
        ::close(ready[0]);
        if (rc != 0) {
            pid_ = -1;
        }
        return number.empty() ? std::string() : ":" + number;
    }
    // Ends it at once, as a crash or the end of the session would.
    void kill() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }

private:
    pid_t pid_ = -1;
};

// The display server killed under a window that is running: one message of the host's, a
// failed run, and nothing of it left (the copy of the user's model in its temporary folder).
TEST_F(HostProgram, TheDisplayServerLostMidRunEndsTheRunWithOneMessage) {
    if (std::system("command -v Xvfb >/dev/null 2>&1 && command -v xdotool >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "needs Xvfb and xdotool";
    }
    const fs::path tmp = dir / "tmp";
    fs::create_directories(tmp);
    for (const std::string server : {"X11", "Wayland"}) {
        OwnXServer x;
        Weston weston;
        Args env = {"TMPDIR=" + tmp.string()};
        if (server == "X11") {
            const std::string display = x.start();
            ASSERT_FALSE(display.empty()) << "Xvfb did not start";
            env = env + Args{"DISPLAY=" + display, "WAYLAND_DISPLAY"};
        } else {
            std::string skip;
            if (std::string(QUILLMERE_WESTON_TEST_MODULE).empty() ||
                !weston.start(Weston::Kind::Desktop, skip)) {
                continue; // a cross build has no weston module; the reason is said there
            }
            env = env + Args{"DISPLAY", "XDG_RUNTIME_DIR=" + weston.runtimeFolder().string(),
                             "WAYLAND_DISPLAY=" + weston.socketName()};
        }
        testsupport::RunningProgram running(
            QUILLMERE_HOST, userFiles() + words("--window --size 200x150"),
            {.workDir = work, .environment = env, .mergeErrors = false});
        // Shown, and drawing.
        if (server == "X11") {
            const testsupport::ProgramRun found =
                testsupport::RunningProgram("/usr/bin/env", Args{env[1], "xdotool", "search",
                                                                 "--sync", "--onlyvisible", "--pid",
                                                                 std::to_string(running.pid())})
                    .wait(kWholeRun);
            ASSERT_EQ(found.status, 0) << found.out;
        } else {
            int width = 0, height = 0;
            const auto end = std::chrono::steady_clock::now() + kWholeRun;
            while (width == 0 && std::chrono::steady_clock::now() < end && running.alive()) {
                weston.capture(width, height);
            }
            if (width == 0) {
                const testsupport::ProgramRun early = running.wait(kPromptly);
                FAIL() << "weston shows no window; the run, status " << early.status << ":\n"
                       << early.out << early.err;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        server == "X11" ? x.kill() : weston.kill();
        const testsupport::ProgramRun run = running.wait(kPromptly);
        EXPECT_FALSE(run.timedOut) << server;
        EXPECT_EQ(run.status, 1) << server << ", signal " << run.signal << "\n" << run.err;
        const auto lines = hostLines(run.err);
        ASSERT_EQ(lines.size(), 1u) << server << "\n" << run.err;
        EXPECT_NE(lines[0].find("display"), std::string::npos) << lines[0];
        EXPECT_NE(lines[0].find("has gone"), std::string::npos) << lines[0];
        EXPECT_EQ(run.err.find("X connection"), std::string::npos) << run.err;
        EXPECT_TRUE(run.out.empty()) << run.out;
        EXPECT_EQ(leftovers(tmp), std::vector<std::string>{}) << server;
    }
}

// What a run is told says what is wrong: the decoder's own reason for a texture it refuses, a
// TMPDIR that names no folder passed over for /tmp, and a summary that cannot be written is a
// failure, not a success nobody sees.
TEST_F(HostProgram, MessagesSayWhatIsWrong) {
    // 16385 pixels wide: one more than the decoder takes.
    quillmere::fixtures::PngImage wide;
    wide.width = 16385;
    wide.height = 1;
    wide.colorType = 6; // RGBA
    wide.pixels.assign(std::size_t{wide.width} * 4, 200);
    const quillmere::fixtures::Bytes png = quillmere::fixtures::encodePng(wide);
    std::ofstream(dir / "wide.png", std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    std::ofstream(dir / "a-file") << "x";
    const Args run =
        testsupport::commandFor(QUILLMERE_HOST) + words("--headless --frames 2 --size 32x32");
    const struct {
        Args command;
        Args env;
        int status;
        const char* says; // "": no message of the host's
    } cases[] = {
        {run + Args{"--texture", (dir / "wide.png").string()},
         {},
         1,
         "16385 x 1 pixels; each side must be 1 to 16384"},
        {run + userFiles(), {"TMPDIR=" + (dir / "a-file").string()}, 0, ""},
        {Args{"/bin/sh", "-c", "exec \"$@\" >/dev/full", "sh"} + run,
         {},
         1,
         "cannot write the summary to the standard output: No space left on device"},
    };
    for (const auto& c : cases) {
        const testsupport::ProgramRun ran =
            testsupport::runProgram(c.command.front(), Args(c.command.begin() + 1, c.command.end()),
                                    {.workDir = work, .environment = c.env, .mergeErrors = false});
        const auto lines = hostLines(ran.err);
        EXPECT_EQ(ran.status, c.status) << c.says << "\n" << ran.err;
        if (*c.says == '\0') {
            EXPECT_TRUE(lines.empty()) << ran.err;
        } else {
            ASSERT_EQ(lines.size(), 1u) << ran.err;
            EXPECT_NE(lines[0].find(c.says), std::string::npos) << lines[0];
        }
        EXPECT_TRUE(files(work).empty());
    }
}

} // namespace
