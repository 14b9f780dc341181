// The host program as users run it: a real process, its files, its messages and exit status.
#include "tests/shell/SceneFixture.h"
#include "tests/support/PngRead.h"
#include "tests/support/ProgramRun.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <glob.h>
#include <gtest/gtest.h>
#include <sstream>
#include <vector>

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
    void SetUp() override {
        char name[] = "/tmp/quillmere-host-test-XXXXXX";
        dir = ::mkdtemp(name);
        work = dir / "work";
        fs::create_directories(work);
    }
    void TearDown() override { fs::remove_all(dir); }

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

    fs::path dir;
    fs::path work;
};

int lineCount(const std::string& text) {
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

// Lines the host itself wrote (the module's log lines go to stderr as well).
std::vector<std::string> hostLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("quillmere: ", 0) == 0) {
            lines.push_back(line);
        }
    }
    return lines;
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

} // namespace
