// SPDX-License-Identifier: MIT
// The on-screen window on a real display server, one test program a server: X11 (Xvfb under the
// test script; skipped without a display) and Wayland (a headless weston of the program's own).
#include "TestDisplay.h"
#include "TestSupport.h"
#include "TestingInternal.h"
#include "platform/CADisplayLink.h"
#include "platform/NSBundle.h"
#include "platform/NSRunLoop.h"
#include "platform/UIWindow.h"
#include "support/ScratchDir.h"
#include "support/TestViews.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace fs = std::filesystem;
namespace hooks = quillmere::platform::testing;

namespace {

class WindowTest : public testing::Test {
protected:
    void SetUp() override {
        std::string skipReason;
        display = TestDisplay::open(skipReason);
        if (!display && !skipReason.empty())
            GTEST_SKIP() << skipReason;
        ASSERT_TRUE(display);
        std::ofstream(folder / "Main.interface")
            << "interface 1\nclass QuillmereTestClearView\nsize 320 480\n";
        gEvents = &events;
    }
    void TearDown() override {
        gEvents = nullptr;
        window.reset();
        display.reset();
    }
    // Opens the window and shows the test view in it.
    ClearView* show(bool texturedCopy) {
        window = UIWindow::initOnScreen("Quillmere window test", {64, 48}, {});
        EXPECT_TRUE(window);
        if (!window)
            return nullptr;
        window->setKeepsFrames(true);
        hooks::setPresentsByTexturedCopy(*window, texturedCopy);
        auto controller = std::make_unique<RecordingController>();
        controller->initWithNibName("Main", NSBundle::bundleWithPath(folder.string()));
        window->setRootViewController(std::move(controller));
        auto* view = static_cast<ClearView*>(window->rootViewController()->view());
        EXPECT_NE(view, nullptr);
        return view;
    }
    // Runs ticks until `done` holds, at most a few seconds' worth.
    template <class Predicate>
    bool tickUntil(Predicate done) {
        for (int i = 0; i < 300; ++i) {
            if (done())
                return true;
            NSRunLoop::currentRunLoop()->runForTicks(1);
        }
        return done();
    }
    // Whether the screen comes to show `frame` within a few seconds' ticks; `shown` holds what
    // it showed last (top row first).
    bool screenShows(const CAEAGLFrame& frame, std::vector<std::uint8_t>& shown) {
        const std::vector<std::uint8_t> kept = topRowFirst(frame);
        return tickUntil([&] {
            shown = display->screenshot(*window, frame.width, frame.height);
            return shown == kept;
        });
    }
    std::unique_ptr<TestDisplay> display;
    testsupport::ScratchDir scratch{"window"};
    const fs::path& folder = scratch.path();
    std::vector<std::string> events;
    std::unique_ptr<UIWindow> window;
};

TEST_F(WindowTest, TheDisplayWindowsOpenOnIsFound) {
    const UIWindowDisplay found = UIWindow::onScreenDisplay();
    EXPECT_TRUE(found.available) << found.reason;
    EXPECT_EQ(found.name, display->name());
}

TEST_F(WindowTest, PresentedFrameIsWhatTheScreenShows) {
    for (bool textured : {false, true}) {
        SCOPED_TRACE(textured ? "textured copy" : "blit");
        ClearView* view = show(textured);
        ASSERT_NE(view, nullptr);
        EXPECT_TRUE(window->isOnScreen());
        EXPECT_EQ(window->bounds(), CGRectMake(0, 0, 64, 48));
        if (!textured)
            RecordProperty("presentsByBlit", hooks::presentsByBlit(*window) ? "yes" : "no");

        view->markTopLeft = true;
        view->red = 0.5f;
        view->setNeedsLayout();
        ASSERT_TRUE(tickUntil([&] { return view->layouts >= 2; }));
        const CAEAGLFrame* frame = window->latestFrame();
        ASSERT_NE(frame, nullptr);
        const int width = frame->width;
        const int height = frame->height;
        EXPECT_EQ(width, static_cast<int>(64 * window->scale()));
        EXPECT_EQ(height, static_cast<int>(48 * window->scale()));
        // The top left is green, the rest the clear colour, in the frame and on the screen.
        ASSERT_EQ(frame->rgbaBottomUp.size(), static_cast<size_t>(width * height * 4));
        EXPECT_EQ(frame->pixel(0, 0)[1], 255);
        EXPECT_EQ(frame->pixel(0, 0)[0], 0);
        EXPECT_EQ(frame->pixel(width - 1, height - 1)[0], 128);

        std::vector<std::uint8_t> shown;
        const bool same = screenShows(*frame, shown);
        ASSERT_EQ(shown.size(), frame->rgbaBottomUp.size());
        EXPECT_TRUE(same) << "screen top left " << int(shown[0]) << "," << int(shown[1]) << ","
                          << int(shown[2]) << "; bottom right " << int(shown[shown.size() - 4])
                          << "," << int(shown[shown.size() - 3]) << ","
                          << int(shown[shown.size() - 2]);
        window.reset();
    }
}

// Windows opened, shown and destroyed one after another, as soon as each shows its first
// frame: the window system's replies to one window's showing may still be on their way when it
// goes.
TEST_F(WindowTest, WindowsOpenAndGoInTurn) {
    for (int turn = 0; turn < 12; ++turn) {
        SCOPED_TRACE(turn);
        ClearView* view = show(turn % 2 == 1);
        ASSERT_NE(view, nullptr);
        view->setNeedsLayout();
        ASSERT_TRUE(tickUntil([&] { return view->layouts >= 2; }));
        const CAEAGLFrame* frame = window->latestFrame();
        ASSERT_NE(frame, nullptr);
        std::vector<std::uint8_t> shown;
        EXPECT_TRUE(screenShows(*frame, shown));
        window.reset();
    }
}

TEST_F(WindowTest, ResizeArrivesAsALayoutPassAtTheDrawableSize) {
    ClearView* view = show(false);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(events,
              (std::vector<std::string>{"viewDidLoad", "viewWillAppear still", "layout 64x48"}));
    events.clear();
    window->resize({96, 80});
    ASSERT_TRUE(tickUntil([&] { return !events.empty(); }));
    EXPECT_EQ(events, (std::vector<std::string>{"layout 96x80"}));
    EXPECT_EQ(view->bounds(), CGRectMake(0, 0, 96, 80));
    auto* layer = static_cast<CAEAGLLayer*>(view->layer());
    EXPECT_EQ(layer->backingWidth(), static_cast<GLsizei>(96 * window->scale()));
    EXPECT_EQ(window->latestFrame()->width, layer->backingWidth());
    EXPECT_EQ(window->latestFrame()->height, layer->backingHeight());

    // Without keeping frames a window counts them but holds no pixels that could be stale.
    window->setKeepsFrames(false);
    const std::uint64_t number = window->latestFrame()->number;
    view->setNeedsLayout();
    ASSERT_TRUE(tickUntil([&] { return window->latestFrame()->number > number; }));
    EXPECT_EQ(window->latestFrame()->width, 0);
    EXPECT_TRUE(window->latestFrame()->rgbaBottomUp.empty());
}

// What the input handler is handed, in words.
std::string described(const UIEvent& event) {
    static const char* const keys[] = {"Escape", "Space", "Left", "Right", "F",
                                       "F11",    "S",     "H",    "?"};
    static const char* const pointer[] = {"", "pressed", "moved", "released"};
    if (event.type == UIEvent::Type::KeyPressed)
        return keys[static_cast<int>(event.key)];
    return std::string(pointer[static_cast<int>(event.type)]) + " " +
           std::to_string(std::lround(event.location.x)) + "," +
           std::to_string(std::lround(event.location.y));
}

// The keys a viewer answers to come to the input handler as the keyboard's layout names them
// (a key that types "?" with Shift is "?"), other keys not at all; a drag comes as a press,
// moves and a release, where the pointer was in the window, even when its press is the click
// that gives the window the keyboard.
TEST_F(WindowTest, KeysAndADragReachTheInputHandler) {
    if (const std::string why = display->inputUnavailable(); !why.empty())
        GTEST_SKIP() << why;
    ASSERT_NE(show(false), nullptr);
    std::vector<std::string> seen;
    window->setInputHandler([&](const UIEvent& event) {
        if (!event.repeat)
            seen.push_back(described(event));
    });
    display->typeKeys(*window, {"space", "a", "Right", "Left", "f", "F11", "s", "h", "question"});
    const std::vector<std::string> keys = {"Space", "Right", "Left", "F", "F11", "S", "H", "?"};
    ASSERT_TRUE(tickUntil([&] { return seen.size() >= keys.size(); }));
    EXPECT_EQ(seen, keys);

    seen.clear();
    display->drag(*window, {10, 20}, {50, 24});
    ASSERT_TRUE(tickUntil([&] { return !seen.empty() && seen.back().starts_with("released"); }))
        << testing::PrintToString(seen);
    ASSERT_GE(seen.size(), 3u);
    EXPECT_EQ(seen.front(), "pressed 10,20");
    EXPECT_EQ(seen[seen.size() - 2], "moved 50,24");
    EXPECT_EQ(seen.back(), "released 50,24");
    EXPECT_FALSE(window->isClosed());
}

// Full screen fills the display, the view laid out at its size; Escape leaves it for the window's
// own size first, and only a second Escape closes the window.
TEST_F(WindowTest, FullScreenFillsTheDisplayAndEscapeLeavesItBeforeClosing) {
    if (const std::string why = display->inputUnavailable(); !why.empty())
        GTEST_SKIP() << why;
    ClearView* view = show(false);
    ASSERT_NE(view, nullptr);
    const CGSize screen = display->screenSize();
    const CGSize own = window->bounds().size;
    window->setFullscreen(true);
    ASSERT_TRUE(tickUntil([&] { return window->bounds().size == screen; }))
        << window->bounds().size.width << "x" << window->bounds().size.height;
    EXPECT_TRUE(window->isFullscreen());
    ASSERT_TRUE(tickUntil([&] { return view->bounds().size == screen; }));
    const CAEAGLFrame* frame = window->latestFrame();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->width, std::lround(screen.width * window->scale()));
    // Under Wayland the frame presented as the window is resized still goes to the window at its
    // old size (SDL resizes its surface as that frame is swapped): the next fills it.
    view->setNeedsLayout();
    window->layoutIfNeeded();
    std::vector<std::uint8_t> shown;
    EXPECT_TRUE(screenShows(*frame, shown))
        << "the window shows the whole frame " << frame->width << "x" << frame->height << ", "
        << shown.size() / 4 << " pixels shown";

    display->typeKeys(*window, {"Escape"});
    ASSERT_TRUE(tickUntil([&] { return !window->isFullscreen() && window->bounds().size == own; }));
    EXPECT_FALSE(window->isClosed());
    display->typeKeys(*window, {"Escape"});
    EXPECT_TRUE(tickUntil([&] { return window->isClosed(); }));
}

// A key held down as the window opens (stuck, or pressed as the program starts) repeats there
// as if it had just been pressed: it counts only once let go and pressed again.
TEST_F(WindowTest, AnEscapeHeldAsTheWindowOpensCountsOnlyOncePressedAgain) {
    if (const std::string why = display->inputUnavailable(); !why.empty())
        GTEST_SKIP() << why;
    struct Held {
        TestDisplay& display;
        ~Held() { display.holdKey("Escape", false); }
    } held{*display};
    display->holdKey("Escape", true);
    ASSERT_NE(show(false), nullptr);
    // Longer than a key takes to start repeating (660 ms on an X server by default).
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    tickUntil([&] { return window->isClosed() || std::chrono::steady_clock::now() > until; });
    EXPECT_FALSE(window->isClosed());
    display->holdKey("Escape", false);
    display->typeKeys(*window, {"Escape"});
    EXPECT_TRUE(tickUntil([&] { return window->isClosed(); }));
}

TEST_F(WindowTest, CloseRequestEndsTheRunAndTheViewDisappears) {
    ClearView* view = show(false);
    ASSERT_NE(view, nullptr);
    events.clear();
    // What a window manager sends when the user closes the window.
    display->requestClose(*window);
    int ticks = 0;
    auto guard = CADisplayLink::displayLinkWithTarget([&](CADisplayLink*) {
        if (++ticks > 600)
            NSRunLoop::currentRunLoop()->stop(); // the close never came
    });
    guard->addToRunLoop(NSRunLoop::currentRunLoop(), NSDefaultRunLoopMode);
    NSRunLoop::currentRunLoop()->run();
    EXPECT_TRUE(window->isClosed());
    EXPECT_LE(ticks, 600);
    EXPECT_EQ(events, (std::vector<std::string>{"viewWillDisappear still"}));
    events.clear();
    window.reset();
    EXPECT_EQ(events, (std::vector<std::string>{"controller teardown", "view teardown"}));
}

} // namespace

namespace {

// On an implementation of exactly OpenGL ES 2.0 no blit of 3.0 is called; the copy still shows.
TEST_F(WindowTest, TrueES2WindowPresentsByTheTexturedCopy) {
    setenv("MESA_GLES_VERSION_OVERRIDE", "2.0", 1);
    ClearView* view = show(false);
    unsetenv("MESA_GLES_VERSION_OVERRIDE");
    ASSERT_NE(view, nullptr);
    // The view's context is current after its layout pass.
    const std::string version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    if (version.rfind("OpenGL ES 2.0", 0) != 0)
        GTEST_SKIP() << "the override did not take: " << version;
    EXPECT_FALSE(hooks::presentsByBlit(*window));
    const CAEAGLFrame* frame = window->latestFrame();
    ASSERT_NE(frame, nullptr);
    std::vector<std::uint8_t> shown;
    EXPECT_TRUE(screenShows(*frame, shown));
}

} // namespace

namespace {

// A view loaded before the window has a context that cannot show in it: its frames stay
// offscreen, which one log line says.
TEST_F(WindowTest, ViewLoadedBeforeTheWindowPresentsOffscreen) {
    auto controller = std::make_unique<RecordingController>();
    controller->initWithNibName("Main", NSBundle::bundleWithPath(folder.string()));
    auto* view = static_cast<ClearView*>(controller->view());
    ASSERT_NE(view, nullptr);
    window = UIWindow::initOnScreen("Quillmere window test", {16, 16}, {});
    ASSERT_TRUE(window);
    LogCapture log;
    window->setRootViewController(std::move(controller));
    view->setNeedsLayout();
    window->layoutIfNeeded();
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_NE(log.lines()[0].find("not made for this window"), std::string::npos);
    const CAEAGLFrame* frame = window->latestFrame();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->width, static_cast<int>(16 * window->scale()));
    EXPECT_EQ(frame->pixel(0, 0)[0], 255) << "the frame is kept offscreen";
}

} // namespace

namespace {

// Contexts made before the window (EGL) and for it (SDL) take turns being current in any order.
TEST_F(WindowTest, ContextsOfBothKindsTakeTurns) {
    auto offscreen = EAGLContext::initWithAPI(kEAGLRenderingAPIOpenGLES2);
    ASSERT_TRUE(offscreen && EAGLContext::setCurrentContext(offscreen));
    window = UIWindow::initOnScreen("Quillmere window test", {16, 16}, {});
    ASSERT_TRUE(window);
    EXPECT_EQ(EAGLContext::currentContext(), offscreen) << "opening the window keeps it current";
    EXPECT_NE(glGetString(GL_VERSION), nullptr);
    auto forWindow = EAGLContext::initWithAPI(kEAGLRenderingAPIOpenGLES2);
    ASSERT_TRUE(forWindow);
    EXPECT_EQ(EAGLContext::currentContext(), offscreen);
    for (int turn = 0; turn < 3; ++turn) {
        ASSERT_TRUE(EAGLContext::setCurrentContext(forWindow));
        EXPECT_NE(glGetString(GL_VERSION), nullptr);
        ASSERT_TRUE(EAGLContext::setCurrentContext(offscreen));
        EXPECT_NE(glGetString(GL_VERSION), nullptr);
    }
    ASSERT_TRUE(EAGLContext::setCurrentContext(forWindow));
    offscreen.reset();
    EXPECT_EQ(EAGLContext::currentContext(), forWindow);
    EXPECT_NE(glGetString(GL_VERSION), nullptr);
    forWindow.reset();
    EXPECT_FALSE(EAGLContext::currentContext());
    auto again = EAGLContext::initWithAPI(kEAGLRenderingAPIOpenGLES2);
    ASSERT_TRUE(again && EAGLContext::setCurrentContext(again));
    EXPECT_NE(glGetString(GL_VERSION), nullptr);
}

} // namespace

namespace {

// A context that outlives its window can still be made current, on no surface, so that whatever
// owns objects of it can delete them: they are all still there, and deleting them is no error.
TEST_F(WindowTest, ContextOutlivingItsWindow) {
    window = UIWindow::initOnScreen("Quillmere window test", {16, 16}, {});
    ASSERT_TRUE(window);
    auto context = EAGLContext::initWithAPI(kEAGLRenderingAPIOpenGLES2);
    ASSERT_TRUE(context && EAGLContext::setCurrentContext(context));
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    EAGLContext::setCurrentContext(nullptr);
    window.reset();
    ASSERT_TRUE(EAGLContext::setCurrentContext(context));
    EXPECT_EQ(EAGLContext::currentContext(), context);
    EXPECT_TRUE(glIsTexture(texture));
    glDeleteTextures(1, &texture);
    EXPECT_FALSE(glIsTexture(texture));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    EAGLContext::setCurrentContext(nullptr);
    context.reset();
    auto offscreen = EAGLContext::initWithAPI(kEAGLRenderingAPIOpenGLES2);
    ASSERT_TRUE(offscreen && EAGLContext::setCurrentContext(offscreen)) << "back to EGL";
    EXPECT_NE(glGetString(GL_VERSION), nullptr);
    EAGLContext::setCurrentContext(nullptr);
}

} // namespace
