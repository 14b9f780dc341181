// SPDX-License-Identifier: MIT
// The host's window as its user meets it, on the X server of $DISPLAY with no window manager
// (Xvfb under the test script): keys and the mouse sent to it with xdotool, its title read, and
// the frames its S key saves compared with the host's own offscreen frames of the same pose.
#include "support/PngRead.h"
#include "support/ProgramRun.h"
#include "support/ScratchDir.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Args = std::vector<std::string>;
using testsupport::RgbaImage;

// What xdotool prints for `args`, its last newline dropped; "" when it fails.
std::string xdotool(const Args& args) {
    Args all = {"timeout", "30", "xdotool"};
    all.insert(all.end(), args.begin(), args.end());
    testsupport::ProgramRun run = testsupport::runProgram("/usr/bin/env", all);
    if (run.status != 0) {
        ADD_FAILURE() << "xdotool failed: " << run.out;
        return "";
    }
    while (!run.out.empty() && run.out.back() == '\n') {
        run.out.pop_back();
    }
    return run.out;
}

// Waits until `done` holds, a generous while (the window runs at the display's rate, slower
// under the sanitizers).
template <class Predicate>
bool waitFor(Predicate done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

struct Size {
    int width = 0;
    int height = 0;
    bool operator==(const Size&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Size& size) {
    return out << size.width << "x" << size.height;
}

class HostViewer : public testing::Test {
protected:
    void SetUp() override {
        const char* display = std::getenv("DISPLAY");
        if (!display || !*display || std::system("command -v xdotool >/dev/null 2>&1") != 0) {
            GTEST_SKIP() << "needs an X display and xdotool (the test script runs the suite "
                            "under Xvfb)";
        }
        if (!fs::exists(fs::path(QUILLMERE_MODULE_RESOURCES) / "demon.model")) {
            GTEST_SKIP() << "the build has no default character to compare frames of";
        }
        fs::create_directories(work);
    }
    void TearDown() override { host.reset(); }

    // Starts the host in a window with `args` and finds the window.
    void start(const Args& args) {
        host.emplace(
            QUILLMERE_HOST, args,
            testsupport::RunOptions{.workDir = work, .environment = {}, .mergeErrors = false});
        window =
            xdotool({"search", "--sync", "--onlyvisible", "--pid", std::to_string(host->pid())});
        window = window.substr(0, window.find('\n'));
        ASSERT_FALSE(window.empty());
    }
    // Each key pressed and let go in turn, the window having the keyboard.
    void press(const Args& keys) {
        Args args = {"windowfocus", "--sync", window, "key", "--delay", "40"};
        args.insert(args.end(), keys.begin(), keys.end());
        xdotool(args);
    }
    // A drag with the left button, `dx` points to the right.
    void drag(int dx) {
        const auto to = [&](int x) {
            return Args{"mousemove", "--sync", "--window", window, std::to_string(x), "100"};
        };
        Args args = to(100);
        args.insert(args.end(), {"mousedown", "1"});
        for (int step = 1; step <= 4; ++step) {
            const Args move = to(100 + dx * step / 4);
            args.insert(args.end(), move.begin(), move.end());
        }
        args.insert(args.end(), {"mouseup", "1"});
        xdotool(args);
    }
    std::string title() { return xdotool({"getwindowname", window}); }
    // The pose the title says the scene is paused at.
    std::optional<int> pausedAt() {
        const std::string now = title();
        const std::string_view words = "paused at ";
        const std::size_t at = now.find(words);
        if (at == std::string::npos) {
            return std::nullopt;
        }
        const std::size_t digits = at + words.size();
        const std::size_t end = now.find_first_not_of("0123456789", digits);
        if (end == digits || end == std::string::npos || now.compare(end, 2, "°") != 0) {
            return std::nullopt;
        }
        return std::stoi(now.substr(digits, end - digits));
    }
    // Waits for the title to say the scene is paused at `pose` (any pose when none is given),
    // and gives the pose.
    int waitForPause(std::optional<int> pose = std::nullopt) {
        std::optional<int> shown;
        EXPECT_TRUE(waitFor([&] {
            shown = pausedAt();
            return shown && (!pose || *shown == *pose);
        })) << title();
        return shown.value_or(-1);
    }
    Size windowSize() {
        std::istringstream in(xdotool({"getwindowgeometry", "--shell", window}));
        Size size;
        for (std::string line; std::getline(in, line);) {
            if (line.starts_with("WIDTH=")) {
                size.width = std::stoi(line.substr(6));
            } else if (line.starts_with("HEIGHT=")) {
                size.height = std::stoi(line.substr(7));
            }
        }
        return size;
    }
    static Size screenSize() {
        std::istringstream in(xdotool({"getdisplaygeometry"}));
        Size size;
        in >> size.width >> size.height;
        return size;
    }
    // Presses S and gives the picture the host saved as `name`.
    RgbaImage save(const std::string& name) {
        press({"s"});
        EXPECT_TRUE(waitFor([&] { return fs::exists(work / name); })) << name << " never came";
        return testsupport::readPng(work / name);
    }
    // The host's offscreen frame of the pose `degrees` at `size`: frame n shows n - 1 degrees.
    RgbaImage offscreenFrame(Size size, int degrees) {
        const fs::path out = dir / ("offscreen-" + std::to_string(++offscreenRuns));
        const std::string frame = std::to_string((degrees % 360 + 360) % 360 + 1);
        const testsupport::ProgramRun run = testsupport::runProgram(
            QUILLMERE_HOST,
            {"--headless", "--size", std::to_string(size.width) + "x" + std::to_string(size.height),
             "--frames", frame, "--still", frame, "--out", out.string()},
            {.workDir = dir, .environment = {}, .mergeErrors = false});
        EXPECT_EQ(run.status, 0) << run.err;
        return testsupport::readPng(out / fs::directory_iterator(out)->path().filename());
    }
    // Ends the run with Escape (after leaving full screen with it where the window fills the
    // screen), and gives what it did.
    testsupport::ProgramRun quit() {
        press({"Escape"});
        return host->wait();
    }

    testsupport::ScratchDir scratch{"quillmere-viewer-test"};
    const fs::path dir = scratch.path();
    const fs::path work = dir / "work";
    std::optional<testsupport::RunningProgram> host;
    std::string window;
    int offscreenRuns = 0;
};

bool samePixels(const RgbaImage& a, const RgbaImage& b) {
    return a.width == b.width && a.height == b.height && a.rgba == b.rgba && !a.empty();
}

// Paused, every frame is the module's frame of the pose paused at, the same at another size
// after a resize; an arrow steps the pose by one degree, on or back. S writes the frame the
// module drew, and says so.
TEST_F(HostViewer, PausedFramesKeepThePoseAcrossAResizeAndArrowsStepIt) {
    start({"--window", "--size", "320x240"});
    EXPECT_EQ(title(), "Quillmere · drag to turn, Space pauses · H: keys");
    press({"space"});
    const int pose = waitForPause();
    const RgbaImage first = save("quillmere-0001.png");
    EXPECT_TRUE(samePixels(save("quillmere-0002.png"), first)) << "paused frames are the same";
    EXPECT_TRUE(samePixels(first, offscreenFrame({320, 240}, pose)));

    xdotool({"windowsize", "--sync", window, "400", "300"});
    EXPECT_TRUE(samePixels(save("quillmere-0003.png"), offscreenFrame({400, 300}, pose)))
        << "resized, the same pose";
    press({"Right"});
    waitForPause((pose + 1) % 360);
    EXPECT_TRUE(samePixels(save("quillmere-0004.png"), offscreenFrame({400, 300}, pose + 1)));
    press({"Left", "Left"});
    waitForPause((pose + 359) % 360);
    EXPECT_TRUE(samePixels(save("quillmere-0005.png"), offscreenFrame({400, 300}, pose - 1)));

    const testsupport::ProgramRun run = quit();
    EXPECT_EQ(run.status, 0) << run.err;
    for (int n = 1; n <= 5; ++n) {
        const std::string size = n <= 2 ? "320x240" : "400x300";
        EXPECT_NE(run.err.find("quillmere: saved quillmere-000" + std::to_string(n) + ".png (" +
                               size + ")\n"),
                  std::string::npos)
            << run.err;
    }
}

// A drag turns the character by hand, half a degree a point; released, the scene stays paused
// if it was, and turns on if it was turning.
TEST_F(HostViewer, ADragTurnsTheCharacterByHand) {
    start({"--window", "--size", "320x240"});
    press({"space"});
    const int pose = waitForPause();
    drag(40);
    waitForPause((pose + 20) % 360);
    EXPECT_TRUE(samePixels(save("quillmere-0001.png"), offscreenFrame({320, 240}, pose + 20)));

    press({"space"});
    EXPECT_TRUE(waitFor([&] { return !pausedAt(); }));
    drag(-40);
    EXPECT_TRUE(waitFor([&] { return !pausedAt(); })) << "turning on after the drag";
    press({"space"});
    EXPECT_NE(waitForPause(), -1);
    EXPECT_EQ(quit().status, 0);
}

// F fills the screen (no window manager here: the window is given the screen's size), the frame
// drawn at its size; Escape leaves full screen, and only a second one quits.
TEST_F(HostViewer, FullScreenFillsTheScreenAndEscapeLeavesItFirst) {
    start({"--window", "--size", "320x240"});
    press({"space"});
    const int pose = waitForPause();
    const Size screen = screenSize();
    press({"f"});
    EXPECT_TRUE(waitFor([&] { return windowSize() == screen; })) << windowSize();
    const RgbaImage full = save("quillmere-0001.png");
    EXPECT_EQ((Size{static_cast<int>(full.width), static_cast<int>(full.height)}), screen);
    EXPECT_TRUE(samePixels(full, offscreenFrame(screen, pose)));

    press({"Escape"});
    EXPECT_TRUE(waitFor([&] { return windowSize() == Size{320, 240}; })) << windowSize();
    press({"F11"});
    EXPECT_TRUE(waitFor([&] { return windowSize() == screen; })) << windowSize();
    press({"F11"});
    EXPECT_TRUE(waitFor([&] { return windowSize() == Size{320, 240}; })) << windowSize();
    const testsupport::ProgramRun run = quit();
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("at 320x240 in a window"), std::string::npos) << run.out;
}

// --fullscreen with no window manager: the window is the screen's size, and so is every frame
// (the window used to stay at 1280x720 while the frames were drawn at the screen's size, cut).
TEST_F(HostViewer, FullScreenFromTheStartFillsTheScreen) {
    start({"--fullscreen"});
    const Size screen = screenSize();
    EXPECT_TRUE(waitFor([&] { return windowSize() == screen; })) << windowSize();
    press({"space"});
    waitForPause();
    const RgbaImage full = save("quillmere-0001.png");
    EXPECT_EQ((Size{static_cast<int>(full.width), static_cast<int>(full.height)}), screen);
    press({"Escape"});
    EXPECT_TRUE(waitFor([&] { return windowSize() == Size{1280, 720}; })) << windowSize();
    EXPECT_EQ(quit().status, 0);
}

// S never writes over a file: the picture takes the number after the highest in the folder.
TEST_F(HostViewer, SavedFramesTakeTheNextNumberAndReplaceNothing) {
    std::ofstream(work / "quillmere-0001.png") << "mine";
    std::ofstream(work / "quillmere-0041.png") << "mine too";
    start({"--window", "--size", "160x120"});
    EXPECT_FALSE(save("quillmere-0042.png").empty());
    const testsupport::ProgramRun run = quit();
    EXPECT_NE(run.err.find("quillmere: saved quillmere-0042.png (160x120)"), std::string::npos)
        << run.err;
    std::ifstream mine(work / "quillmere-0001.png");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(mine), {}), "mine");
}

// H (and ?) shows the keys, in the title and on the terminal.
TEST_F(HostViewer, HShowsTheKeysInTheTitleAndOnTheTerminal) {
    start({"--window", "--size", "160x120"});
    press({"h"});
    EXPECT_TRUE(waitFor([&] { return title().find("S save") != std::string::npos; })) << title();
    press({"question"});
    const testsupport::ProgramRun run = quit();
    EXPECT_EQ(run.status, 0);
    std::size_t shown = 0;
    for (std::size_t at = 0;
         (at = run.err.find("quillmere: keys in the window:", at)) != std::string::npos; ++at) {
        ++shown;
    }
    EXPECT_EQ(shown, 2u) << run.err;
    for (const char* key : {"Space", "Left, Right", "drag", "F, F11", "Esc", "H, ?"}) {
        EXPECT_NE(run.err.find("\n  " + std::string(key) + " "), std::string::npos) << key;
    }
}

// An Escape held down as the window opens is no Escape: the run goes on to its frames (it used
// to end after its first, with status 0 and no reason given).
TEST_F(HostViewer, AnEscapeHeldAsTheWindowOpensDoesNotQuit) {
    struct Held {
        ~Held() { xdotool({"keyup", "Escape"}); }
    } held;
    xdotool({"keydown", "Escape"});
    const testsupport::ProgramRun run =
        testsupport::runProgram(QUILLMERE_HOST, {"--window", "--size", "160x120", "--frames", "90"},
                                {.workDir = work, .environment = {}, .mergeErrors = false});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("90 frames at 160x120 in a window"), std::string::npos) << run.out;
}

} // namespace
