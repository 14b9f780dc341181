// SPDX-License-Identifier: MIT
// The GL view: creation from an interface file, the animation loop's states, the frame
// interval and version rules, layout, and teardown.
#include "EAGLView.h"

#include "ShellTestSupport.h"
#include "platform/NSClass.h"
#include "platform/NSCoder.h"
#include "platform/UIDevice.h"

#include <gtest/gtest.h>

namespace {

// Each test builds a view through the class registry, moves time forward by ticking the run loop,
// and judges the result by how many frames the view's layer has presented. The device's system
// version and the current EAGLContext outlive a single view, so TearDown puts both back for the
// next test.
class EAGLViewTest : public testing::Test {
protected:
    void SetUp() override { shelltest::useStandInScene(); }
    void TearDown() override {
        // The view is destroyed first, while the version and the context the test left in place
        // still apply.
        view.reset();
        UIDevice::currentDevice().setSystemVersion("");
        EAGLContext::setCurrentContext(nullptr);
    }

    // Decodes an interface file naming EAGLView and creates the view through the registry,
    // as a controller loading its view does.
    std::unique_ptr<EAGLView> makeView(int width = 160, int height = 120) {
        // With the default arguments the third line of the text reads "size 160 120".
        const std::string text = "interface 1\nclass EAGLView\nsize " + std::to_string(width) +
                                 " " + std::to_string(height) + "\n";
        std::string error;
        auto coder = NSCoder::decodeInterface(text, &error);
        EXPECT_TRUE(coder) << error;
        const NSClass* cls = NSClassFromString("EAGLView");
        EXPECT_TRUE(cls && cls->initWithCoder);
        // EXPECT records a failure but carries on, so this check keeps the lines below from
        // dereferencing null. The caller then stops at its own ASSERT_TRUE(view).
        if (!coder || !cls || !cls->initWithCoder) {
            return nullptr;
        }
        std::unique_ptr<UIView> made = cls->initWithCoder(*coder);
        auto* glView = dynamic_cast<EAGLView*>(made.get());
        // Ownership moves only when the cast succeeds. Otherwise made still owns the object and
        // destroys it, and the caller gets an empty pointer, as it also does when initWithCoder
        // yields none.
        if (glView) {
            (void)made.release();
        }
        return std::unique_ptr<EAGLView>(glView);
    }

    // Requires a view whose layer is a CAEAGLLayer, because the cast result is dereferenced
    // directly.
    CAEAGLLayer& layerOf(EAGLView& v) { return *dynamic_cast<CAEAGLLayer*>(v.layer()); }
    // Reads the fixture's view, so it must be set. Tests that keep their view in a local variable
    // check sources instead of calling this.
    std::uint64_t frames() { return layerOf(*view).presentedFrameCount(); }
    static void tick(int n = 1) { NSRunLoop::currentRunLoop()->runForTicks(n); }

    std::unique_ptr<EAGLView> view;
};

TEST_F(EAGLViewTest, CreationSetsUpTheLayerAndAFreshViewIsStoppedAtInterval1) {
    view = makeView();
    ASSERT_TRUE(view);
    CAEAGLLayer& layer = layerOf(*view);
    EXPECT_TRUE(layer.isOpaque());
    EXPECT_FALSE(layer.retainedBacking());
    EXPECT_EQ(layer.colorFormat(), kEAGLColorFormatRGBA8);
    EXPECT_EQ(layer.drawableProperties().size(), 2u);
    EXPECT_EQ(layer.presentedFrameCount(), 1u) << "the renderer presents one frame at creation";
    EXPECT_TRUE(EAGLContext::currentContext());

    EXPECT_EQ(view->animationFrameInterval(), 1);
    EXPECT_FALSE(view->isAnimating());
    EXPECT_FALSE(view->runningDisplayLink());
    EXPECT_FALSE(view->runningAnimationTimer());
    tick(3);
    EXPECT_EQ(frames(), 1u) << "nothing draws before the loop starts";
}

TEST_F(EAGLViewTest, AnEmptyInterfaceSizeGivesNoView) {
    // The capture has to exist before makeView, since the message is logged during creation.
    shelltest::LogCapture log;
    EXPECT_FALSE(makeView(0, 0));
    EXPECT_FALSE(log.startingWith("failed to make complete framebuffer object ").empty());
    EXPECT_FALSE(EAGLContext::currentContext()) << "the failed view's context is not left current";
}

TEST_F(EAGLViewTest, StartTwiceMakesOneSourceAndStopIsIdempotent) {
    view = makeView();
    ASSERT_TRUE(view);
    view->stopAnimation(); // before any start: nothing
    EXPECT_FALSE(view->isAnimating());

    view->startAnimation();
    // The pointer is kept for its identity: a second start must leave this same link in place.
    const CADisplayLink* link = view->runningDisplayLink();
    ASSERT_TRUE(link);
    EXPECT_FALSE(view->runningAnimationTimer());
    view->startAnimation();
    EXPECT_EQ(view->runningDisplayLink(), link);
    const auto before = frames();
    tick(5);
    // A second source would show here as ten frames in five ticks instead of five.
    EXPECT_EQ(frames(), before + 5) << "one source: one frame per refresh at interval 1";

    view->stopAnimation();
    view->stopAnimation();
    EXPECT_FALSE(view->isAnimating());
    EXPECT_FALSE(view->runningDisplayLink());
    tick(3);
    EXPECT_EQ(frames(), before + 5);
}

TEST_F(EAGLViewTest, FrameIntervalRule) {
    view = makeView();
    ASSERT_TRUE(view);
    // Values below 1 change nothing, stopped or running.
    for (NSInteger bad : {0, -5}) {
        view->setAnimationFrameInterval(bad);
        EXPECT_EQ(view->animationFrameInterval(), 1);
    }
    view->startAnimation();
    const CADisplayLink* link = view->runningDisplayLink();
    for (NSInteger bad : {0, -5}) {
        view->setAnimationFrameInterval(bad);
        EXPECT_EQ(view->animationFrameInterval(), 1);
        // The same pointer shows that a rejected value also leaves the running source alone.
        EXPECT_EQ(view->runningDisplayLink(), link) << "not restarted";
    }
    view->stopAnimation();

    // Stored while stopped, used by the next start.
    view->setAnimationFrameInterval(2);
    EXPECT_EQ(view->animationFrameInterval(), 2);
    EXPECT_FALSE(view->isAnimating());
    view->startAnimation();
    ASSERT_TRUE(view->runningDisplayLink());
    EXPECT_EQ(view->runningDisplayLink()->frameInterval(), 2);
    // Any four consecutive refreshes hold exactly two frames at interval 2, so the link's position
    // in its cycle does not matter here.
    const auto start = frames();
    tick(4);
    EXPECT_EQ(frames(), start + 2) << "one frame every second refresh";
}

TEST_F(EAGLViewTest, SettingTheSameIntervalWhileRunningReplacesTheSource) {
    view = makeView();
    ASSERT_TRUE(view);
    view->setAnimationFrameInterval(3);
    view->startAnimation();
    // Find where in its cycle of three refreshes the link is: right after a frame.
    const auto start = frames();
    // Ticks one refresh at a time, so the loop ends directly after a frame, with a full cycle of
    // three ahead.
    while (frames() == start) {
        tick();
    }
    tick(2); // two refreshes into the cycle: the old link would draw at the next one
    const auto before = frames();
    view->setAnimationFrameInterval(3);
    EXPECT_TRUE(view->isAnimating());
    EXPECT_EQ(view->runningDisplayLink()->frameInterval(), 3);
    // This is the third refresh of the old cycle. An unchanged count therefore proves the link was
    // replaced, although the interval was already 3.
    tick();
    EXPECT_EQ(frames(), before) << "a new link starts its count afresh";
    // Together with the tick above, these make three refreshes for the new link, which brings its
    // first frame.
    tick(2);
    EXPECT_EQ(frames(), before + 1);

    // On the timer, the replacement shows as a fire date counted from now.
    view->stopAnimation();
    view.reset(); // one renderer at a time
    UIDevice::currentDevice().setSystemVersion("3.0");
    auto timerView = makeView();
    ASSERT_TRUE(timerView);
    timerView->setAnimationFrameInterval(3);
    timerView->startAnimation();
    // The date is copied as a number because the timer it came from is about to be replaced.
    const NSTimeInterval firstFire = timerView->runningAnimationTimer()->fireDate();
    // One tick is a third of the timer's interval of three refreshes, so the old timer has not
    // fired and moved its own date. A later date can then only come from a new timer.
    tick();
    timerView->setAnimationFrameInterval(3);
    ASSERT_TRUE(timerView->runningAnimationTimer());
    EXPECT_GT(timerView->runningAnimationTimer()->fireDate(), firstFire);
    timerView->stopAnimation();
}

TEST_F(EAGLViewTest, VersionRuleChoosesDisplayLinkOrTimer) {
    // "10.0" catches a comparison done as text, where it would sort before "3.1". "3.0.1" checks
    // that a third component does not lift 3.0 up to 3.1.
    const std::vector<std::pair<const char*, bool>> versions = {
        {"3.1", true},  {"3.1.2", true},  {"10.0", true},  {"7.1", true},
        {"3.0", false}, {"2.2.1", false}, {"3.0.1", false}};
    for (const auto& [version, displayLink] : versions) {
        UIDevice::currentDevice().setSystemVersion(version);
        // The local view is destroyed at the end of each pass, before the next one is created.
        auto v = makeView();
        ASSERT_TRUE(v) << version;
        EXPECT_EQ(v->usesDisplayLink(), displayLink) << version;
        v->startAnimation();
        EXPECT_EQ(v->runningDisplayLink() != nullptr, displayLink) << version;
        EXPECT_EQ(v->runningAnimationTimer() != nullptr, !displayLink) << version;
        v->stopAnimation();
        EXPECT_FALSE(v->runningDisplayLink());
        EXPECT_FALSE(v->runningAnimationTimer());
    }
}

TEST_F(EAGLViewTest, TimerIntervalsAndFrames) {
    UIDevice::currentDevice().setSystemVersion("2.2.1");
    view = makeView();
    ASSERT_TRUE(view);
    view->startAnimation();
    ASSERT_TRUE(view->runningAnimationTimer());
    EXPECT_DOUBLE_EQ(view->runningAnimationTimer()->timeInterval(), 1.0 / 60.0);
    EXPECT_TRUE(view->runningAnimationTimer()->repeats());
    const auto start = frames();
    tick(6);
    EXPECT_EQ(frames(), start + 6);

    view->setAnimationFrameInterval(3);
    ASSERT_TRUE(view->runningAnimationTimer());
    // Three refreshes of 1/60 second make 0.05. The new interval applies without a separate stop
    // and start.
    EXPECT_DOUBLE_EQ(view->runningAnimationTimer()->timeInterval(), 0.05);
    view->stopAnimation();
}

TEST_F(EAGLViewTest, ASystemWithoutDisplayLinksRunsOnTheTimer) {
    // Declared before the view and alive to the end of the test, so the class is hidden during
    // both creation and start.
    NSClassHiding hidden("CADisplayLink");
    view = makeView();
    ASSERT_TRUE(view);
    view->startAnimation();
    EXPECT_TRUE(view->runningAnimationTimer());
    const auto start = frames();
    tick(2);
    EXPECT_EQ(frames(), start + 2);
    view->stopAnimation();
    EXPECT_FALSE(view->runningAnimationTimer());
}

TEST_F(EAGLViewTest, LayoutResizesAndDrawsWhileStopped) {
    view = makeView();
    ASSERT_TRUE(view);
    view->setBounds(CGRectMake(0, 0, 90, 70));
    view->layoutIfNeeded();
    // One frame comes from creation and one from the layout pass, as the loop was never started.
    EXPECT_EQ(frames(), 2u);
    EXPECT_EQ(layerOf(*view).latestFrame().width, 90);
    EXPECT_EQ(layerOf(*view).latestFrame().height, 70);
    EXPECT_EQ(shelltest::viewport(), (std::array<GLint, 4>{0, 0, 90, 70}));
}

TEST_F(EAGLViewTest, TeardownClearsOnlyItsOwnContext) {
    view = makeView();
    ASSERT_TRUE(view);
    view.reset();
    EXPECT_FALSE(EAGLContext::currentContext());

    view = makeView();
    ASSERT_TRUE(view);
    auto other = EAGLContext::initWithAPI(kEAGLRenderingAPIOpenGLES2);
    ASSERT_TRUE(other);
    // With another context current, teardown has to compare before clearing. An unconditional
    // clear would leave null in the last check.
    ASSERT_TRUE(EAGLContext::setCurrentContext(other));
    view.reset();
    EXPECT_EQ(EAGLContext::currentContext(), other);
}

} // namespace
