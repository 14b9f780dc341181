// SPDX-License-Identifier: MIT
#include "TestSupport.h"
#include "platform/CADisplayLink.h"
#include "platform/CAEAGLLayer.h"
#include "platform/NSBundle.h"
#include "platform/NSClass.h"
#include "platform/NSCoder.h"
#include "platform/NSRunLoop.h"
#include "platform/UIView.h"
#include "platform/UIViewController.h"
#include "platform/UIWindow.h"
#include "support/ScratchDir.h"
#include "support/TestViews.h"

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A bundle folder of interface files, and the events of views and controllers.
class InterfaceTest : public testing::Test {
protected:
    // Views and controllers record their events through the global `gEvents`, so it has to point
    // at this test's own list before a test body creates any of them.
    void SetUp() override {
        bundle = NSBundle::bundleWithPath(folder.string());
        gEvents = &events;
    }
    // Objects local to a test body are gone by now, so their teardown events were still recorded.
    // Clearing the pointer here keeps it from dangling once the fixture, and `events` with it, is
    // destroyed.
    void TearDown() override { gEvents = nullptr; }
    void writeInterface(const std::string& name, const std::string& text) {
        // The stream is a temporary: it is flushed and closed at the end of this statement, so the
        // file is complete before a controller reads it.
        std::ofstream(folder / (name + ".interface"), std::ios::binary) << text;
    }
    std::unique_ptr<RecordingController> controller(const std::string& nibName) {
        auto result = std::make_unique<RecordingController>();
        // Initialising gives back the same object; the check would catch an initialiser that
        // returned null or another controller.
        EXPECT_EQ(result->initWithNibName(nibName, bundle), result.get());
        return result;
    }
    testsupport::ScratchDir scratch{"interfaces"};
    // A reference into `scratch`, which therefore has to be declared first: members are
    // initialised in the order of their declaration.
    const fs::path& folder = scratch.path();
    NSBundle* bundle = nullptr;
    std::vector<std::string> events;
};

TEST_F(InterfaceTest, ViewIsLoadedOnFirstAccessFromTheInterfaceFile) {
    // The text mixes a comment, an empty line and a CRLF line ending into a valid file, so the
    // decoder has to put up with all three.
    writeInterface("Main", "# the module's view\ninterface 1\n\nclass QuillmereTestClearView\r\n"
                           "size 320 480\n");
    auto main = controller("Main");
    EXPECT_EQ(main->nibName(), "Main");
    EXPECT_EQ(main->nibBundle(), bundle);
    EXPECT_FALSE(main->isViewLoaded());
    EXPECT_TRUE(events.empty()) << "creating the controller loads nothing";

    UIView* view = main->view();
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(main->isViewLoaded());
    EXPECT_EQ(main->view(), view);
    EXPECT_EQ(view->bounds(), CGRectMake(0, 0, 320, 480));
    auto* layer = dynamic_cast<CAEAGLLayer*>(view->layer());
    ASSERT_NE(layer, nullptr) << "the layer is of the class layerClass names";
    EXPECT_EQ(layer->bounds(), view->bounds());
    EXPECT_TRUE(layer->isOpaque());
    // Exactly one event, although `view()` was called twice: the second call returned the loaded
    // view. Without a window nothing appears or is laid out.
    EXPECT_EQ(events, (std::vector<std::string>{"viewDidLoad"}));
}

TEST_F(InterfaceTest, EveryFailureGivesNoViewAndOneLogLine) {
    struct Case {
        const char* name;
        const char* text; // null: no file
        const char* logged;
    };
    const Case cases[] = {
        {"Missing", nullptr, "not found"},
        {"Empty", "", "malformed: empty"},
        {"NoHeader", "class UIView\nsize 1 1\n", "malformed: line 1"},
        {"WrongVersion", "interface 2\nclass UIView\nsize 1 1\n", "malformed: line 1"},
        {"NoClass", "interface 1\nsize 1 1\n", "malformed: no \"class\""},
        {"NoSize", "interface 1\nclass UIView\n", "malformed: no \"size\""},
        {"TwoClasses", "interface 1\nclass UIView\nclass UIView\nsize 1 1\n", "line 3"},
        {"BadName", "interface 1\nclass 9Lives\nsize 1 1\n", "line 2"},
        {"NegativeSize", "interface 1\nclass UIView\nsize -1 1\n", "line 3"},
        {"HugeSize", "interface 1\nclass UIView\nsize 1e9 1\n", "line 3"},
        {"NanSize", "interface 1\nclass UIView\nsize nan 1\n", "line 3"},
        {"ShortSize", "interface 1\nclass UIView\nsize 1\n", "line 3"},
        {"Unknown", "interface 1\nclass UIView\nsize 1 1\ncolour red\n", "unknown statement"},
        {"UnknownClass", "interface 1\nclass NoSuchView\nsize 1 1\n", "unknown class NoSuchView"},
        {"NotAView", "interface 1\nclass CALayer\nsize 1 1\n", "no view can be created"},
        {"Refusing", "interface 1\nclass QuillmereTestRefusingView\nsize 1 1\n", "yielded no view"},
    };
    for (const Case& c : cases) {
        // A null text leaves the file unwritten, which keeps "Missing" (no file) apart from
        // "Empty" (a file of no bytes); the two must log different reasons.
        if (c.text != nullptr)
            writeInterface(c.name, c.text);
        auto failing = controller(c.name);
        // A capture for each case, so that the count below starts from nothing and covers both
        // calls of `view()`.
        LogCapture log;
        EXPECT_EQ(failing->view(), nullptr) << c.name;
        // The failure is remembered: a second attempt at loading would log again and break the
        // count of one line below.
        EXPECT_EQ(failing->view(), nullptr) << "not tried again";
        EXPECT_FALSE(failing->isViewLoaded());
        ASSERT_EQ(log.lines().size(), 1u) << c.name;
        EXPECT_NE(log.lines()[0].find(c.logged), std::string::npos)
            << c.name << ": " << log.lines()[0];
        EXPECT_NE(log.lines()[0].find(c.name), std::string::npos) << "names the file";
    }
    // `events` is not cleared between the cases, so this one count covers the whole table.
    EXPECT_EQ(std::count(events.begin(), events.end(), "viewDidLoad"), 0)
        << "no viewDidLoad without a view";
}

// With every descriptor the process may have in use (ulimit -n), the log line says so instead
// of calling the file empty.
TEST_F(InterfaceTest, AFileThatCannotBeOpenedSaysWhy) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizers' checks need descriptors of their own (to read the memory map)";
#endif
    // The file is written and the controller made while descriptors can still be had; only the
    // loading in `view()` is to run short of them.
    writeInterface("Main", "interface 1\nclass QuillmereTestClearView\nsize 8 8\n");
    auto main = controller("Main");
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    std::vector<int> held;
    // Only the soft limit is lowered. The hard limit stays as it was, so the process can raise the
    // soft one back without privileges. At 64 the loop below also ends after a few opens, however
    // high the usual limit is.
    rlimit low = saved;
    low.rlim_cur = 64;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    // Opens until the call fails with -1, keeping each descriptor so that it can be given back
    // afterwards.
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
        held.push_back(fd);
    LogCapture log;
    UIView* view = main->view();
    // Descriptors and limit are restored before anything is checked: a failing ASSERT returns at
    // once and would leave the tests after this one unable to open files.
    for (int fd : held)
        ::close(fd);
    ::setrlimit(RLIMIT_NOFILE, &saved);
    EXPECT_EQ(view, nullptr);
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_NE(log.lines()[0].find("Too many open files"), std::string::npos) << log.lines()[0];
}

TEST_F(InterfaceTest, HiddenViewClassCannotBeLoaded) {
    writeInterface("Main", "interface 1\nclass QuillmereTestClearView\nsize 8 8\n");
    // Other tests load this same class from the same kind of file, so the null view here comes
    // from the hiding alone.
    NSClassHiding hidden("QuillmereTestClearView");
    LogCapture log;
    EXPECT_EQ(controller("Main")->view(), nullptr);
    EXPECT_EQ(log.lines().size(), 1u);
}

TEST(InterfaceDecodeTest, EveryCutOfAValidFileDecodesOrFailsCleanly) {
    const std::string text = "interface 1\nclass EAGLView\nsize 320.5 480\n";
    // Runs from the empty text to the whole one, both included.
    for (size_t length = 0; length <= text.size(); ++length) {
        std::string error;
        auto coder = NSCoder::decodeInterface(std::string_view(text).substr(0, length), &error);
        if (coder) {
            EXPECT_EQ(coder->className(), "EAGLView");
            // The text is 42 characters, so the bound is 38, where "480" begins. Cuts at 39, 40
            // and 41 end in "4", "48" and "480", each a number in its own right, so a shortened
            // height cannot be told from an intended one.
            EXPECT_GE(length, text.size() - 4) << "only a cut inside the last number may pass";
        } else {
            EXPECT_FALSE(error.empty());
        }
    }
    // The error string is optional: null is passed here for a success and below for a failure.
    auto whole = NSCoder::decodeInterface(text, nullptr);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->size(), (CGSize{320.5, 480}));
    // The explicit length of 12 takes in the zero byte after the 11 characters; without it the
    // string would end before that byte.
    EXPECT_FALSE(NSCoder::decodeInterface(std::string("interface 1\0", 12), nullptr));
}

TEST_F(InterfaceTest, OffscreenWindowShowsLaysOutResizesAndReadsBackFrames) {
    writeInterface("Main", "interface 1\nclass QuillmereTestClearView\nsize 320 480\n");
    // 64x32 points at scale 2 make a drawable of 128x64 pixels. The file asks for 320x480, so a
    // view left at the file's size would show up in the checks below.
    auto window = UIWindow::initOffscreen({64, 32}, 2);
    ASSERT_TRUE(window);
    EXPECT_FALSE(window->isOnScreen());
    EXPECT_EQ(window->latestFrame(), nullptr);
    window->setRootViewController(controller("Main"));
    auto* view = static_cast<ClearView*>(window->rootViewController()->view());
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->window(), window.get());
    // Setting the root controller does all of this at once, before any tick of the run loop: load,
    // appear, then lay out.
    EXPECT_EQ(events,
              (std::vector<std::string>{"viewDidLoad", "viewWillAppear still", "layout 64x32"}));
    EXPECT_EQ(view->layer()->contentsScale(), 2);
    // Loaded at the window's size and scale, not the file's: the drawable the view made as it
    // was created already has the size it is shown at.
    EXPECT_EQ(view->createdWidth, 128);
    EXPECT_EQ(view->createdHeight, 64);

    const CAEAGLFrame* frame = window->latestFrame();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->width, 128);
    EXPECT_EQ(frame->height, 64);
    ASSERT_EQ(frame->rgbaBottomUp.size(), 128u * 64u * 4u);
    EXPECT_EQ(frame->pixel(0, 0)[0], 255);
    EXPECT_EQ(frame->pixel(0, 0)[1], 64);
    EXPECT_EQ(frame->pixel(0, 0)[2], 191);

    events.clear();
    view->red = 0;
    // The new red shows only once the view draws again. The resize lays it out at once, and 40
    // points at scale 2 give a frame 80 pixels wide.
    window->resize({40, 30});
    EXPECT_EQ(events, (std::vector<std::string>{"layout 40x30"}));
    EXPECT_EQ(window->latestFrame()->width, 80);
    EXPECT_EQ(window->latestFrame()->pixel(0, 0)[0], 0);

    // A layout asked for is run by the window at the next tick.
    events.clear();
    // Only marks the view. Two ticks are run but one layout is expected, since the first pass uses
    // up the request.
    view->setNeedsLayout();
    NSRunLoop::currentRunLoop()->runForTicks(2);
    EXPECT_EQ(events, (std::vector<std::string>{"layout 40x30"}));

    events.clear();
    window->sendMemoryWarning();
    window->close();
    EXPECT_TRUE(window->isClosed());
    // Closing leaves the controller and its view alive; destroying the window tears them down, the
    // controller first. The events are compared after this so that the list includes both.
    window.reset();
    EXPECT_EQ(events,
              (std::vector<std::string>{"didReceiveMemoryWarning", "viewWillDisappear still",
                                        "controller teardown", "view teardown"}));
}

// What a host that records nothing does: the window's frames are counted but not read back, until
// it asks for them again.
TEST_F(InterfaceTest, OffscreenWindowThatKeepsNoFramesCountsThemWithoutPixels) {
    writeInterface("Main", "interface 1\nclass QuillmereTestClearView\nsize 16 16\n");
    auto window = UIWindow::initOffscreen({16, 16});
    EXPECT_TRUE(window->keepsFrames()) << "offscreen, frames are kept unless told otherwise";
    // Has to come before the controller is set, because the view already draws while it is being
    // created.
    window->setKeepsFrames(false);
    window->setRootViewController(controller("Main"));
    auto* view = static_cast<ClearView*>(window->rootViewController()->view());
    ASSERT_NE(view, nullptr);
    auto* layer = static_cast<CAEAGLLayer*>(view->layer());
    EXPECT_FALSE(view->createdKeepingFrames) << "what the view draws as it is made is not kept";
    EXPECT_FALSE(layer->keepsFrames()) << "the layer shown follows the window";
    const CAEAGLFrame* frame = window->latestFrame();
    ASSERT_NE(frame, nullptr);
    // The frame is counted although it was not read back; a width of 0 with no pixels marks that.
    EXPECT_EQ(frame->number, 1u);
    EXPECT_EQ(frame->width, 0);
    EXPECT_TRUE(frame->rgbaBottomUp.empty());

    window->setKeepsFrames(true);
    view->setNeedsLayout();
    window->layoutIfNeeded();
    // `frame` was fetched before this layout and is not fetched again: the window updates the same
    // frame object in place.
    EXPECT_EQ(frame->number, 2u);
    ASSERT_EQ(frame->width, 16);
    EXPECT_EQ(frame->pixel(0, 0)[0], 255);

    window->setKeepsFrames(false);
    // `back` owns the controller from here on, and so keeps the view and `layer` alive for the
    // check that follows.
    auto back = window->removeRootViewController();
    EXPECT_TRUE(layer->keepsFrames()) << "out of the window it keeps frames as any layer does";
}

TEST_F(InterfaceTest, ClosingTheWindowStopsTheRunningRunLoop) {
    writeInterface("Main", "interface 1\nclass UIView\nsize 10 10\n");
    auto window = UIWindow::initOffscreen({10, 10});
    window->setRootViewController(controller("Main"));
    int ticks = 0;
    auto link = CADisplayLink::displayLinkWithTarget([&](CADisplayLink*) {
        // Closes from inside a tick. `run()` has no limit of its own, so it returns only because
        // the window closed, and a count of exactly 5 shows that no further tick was delivered.
        if (++ticks == 5)
            window->close();
    });
    link->addToRunLoop(NSRunLoop::currentRunLoop(), NSDefaultRunLoopMode);
    NSRunLoop::currentRunLoop()->run();
    EXPECT_EQ(ticks, 5);
    events.clear();
    auto controllerBack = window->removeRootViewController();
    EXPECT_TRUE(events.empty()) << "a closed window's controller has disappeared already";
}

TEST_F(InterfaceTest, ReplacingTheControllerMakesTheOldOneDisappearFirst) {
    writeInterface("Main", "interface 1\nclass UIView\nsize 10 10\n");
    auto window = UIWindow::initOffscreen({10, 10});
    window->setRootViewController(controller("Main"));
    events.clear();
    // The new controller exists before the old one goes, but its view is loaded only afterwards,
    // hence "viewDidLoad" after the teardown. The plain UIView used here adds no layout or
    // teardown events of its own.
    window->setRootViewController(controller("Main"));
    EXPECT_EQ(events, (std::vector<std::string>{"viewWillDisappear still", "controller teardown",
                                                "viewDidLoad", "viewWillAppear still"}));
    events.clear();
    // Removing hands ownership to the caller, so the controller disappears but is not torn down,
    // unlike when it is replaced.
    auto back = window->removeRootViewController();
    EXPECT_EQ(events, (std::vector<std::string>{"viewWillDisappear still"}));
    EXPECT_EQ(back->view()->window(), nullptr);

    // Shown again, the loaded view appears again and is not loaded anew.
    events.clear();
    // Taken before the move, which leaves `back` null; the window owns the controller afterwards
    // and keeps this pointer valid.
    UIViewController* again = back.get();
    window->setRootViewController(std::move(back));
    EXPECT_EQ(events, (std::vector<std::string>{"viewWillAppear still"}));
    EXPECT_EQ(again->view()->window(), window.get());
}

} // namespace
