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
