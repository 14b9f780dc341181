// SPDX-License-Identifier: MIT
// The view controller as a host meets it: found by name, its view loaded on first access, the
// animation tied to loading and disappearance.
#include "Quillmere.h"

#include "EAGLView.h"
#include "ShellTestSupport.h"
#include "platform/NSClass.h"
#include "support/ScratchDir.h"

#include <fstream>
#include <gtest/gtest.h>

namespace {

class QuillmereTest : public testing::Test {
protected:
    void SetUp() override {
        shelltest::useStandInScene();
        std::ofstream(folder / "Scene.interface") << "interface 1\nclass EAGLView\nsize 64 48\n";
        const NSClass* cls = NSClassFromString("Quillmere");
        ASSERT_TRUE(cls && cls->initWithNibName);
        controller = cls->initWithNibName("Scene", NSBundle::bundleWithPath(folder.string()));
        ASSERT_TRUE(controller);
    }
    void TearDown() override {
        if (controller && controller->isViewLoaded()) {
            controller->viewWillDisappear(false);
        }
        controller.reset();
        EAGLContext::setCurrentContext(nullptr);
    }
    EAGLView* glView() { return dynamic_cast<EAGLView*>(controller->view()); }

    testsupport::ScratchDir scratch{"quillmere-nib"};
    const std::filesystem::path& folder = scratch.path();
    std::unique_ptr<UIViewController> controller;
};

TEST_F(QuillmereTest, NothingExistsUntilTheViewIsFirstAsked) {
    EXPECT_NE(dynamic_cast<Quillmere*>(controller.get()), nullptr);
    EXPECT_FALSE(controller->isViewLoaded());
    EXPECT_FALSE(EAGLContext::currentContext()) << "no context yet";

    EAGLView* view = glView();
    ASSERT_TRUE(view);
    EXPECT_TRUE(EAGLContext::currentContext());
    EXPECT_EQ(dynamic_cast<CAEAGLLayer*>(view->layer())->presentedFrameCount(), 1u);
    EXPECT_TRUE(view->isAnimating()) << "viewDidLoad starts the loop";
}

TEST_F(QuillmereTest, DisappearingStopsForGoodAndAMemoryWarningChangesNothing) {
    EAGLView* view = glView();
    ASSERT_TRUE(view);
    auto& layer = *dynamic_cast<CAEAGLLayer*>(view->layer());

    controller->didReceiveMemoryWarning();
    EXPECT_TRUE(view->isAnimating());
    EXPECT_EQ(controller->view(), view);
    NSRunLoop::currentRunLoop()->runForTicks(2);
    EXPECT_EQ(layer.presentedFrameCount(), 3u) << "still animating after the warning";

    controller->viewWillDisappear(true);
    EXPECT_FALSE(view->isAnimating());
    controller->viewWillAppear(false);
    EXPECT_FALSE(view->isAnimating()) << "nothing restarts the loop";
    NSRunLoop::currentRunLoop()->runForTicks(2);
    EXPECT_EQ(layer.presentedFrameCount(), 3u);
}

// The viewer's controls through the controller, as a host that only knows the interface meets
// them: a stopped turn presents the same frame on every tick and layout pass, a step changes
// the pose by a degree and back, and restarted the turn goes on from the pose shown.
TEST_F(QuillmereTest, TheControlsStopStepAndRestartTheTurnOfTheFramesPresented) {
    auto* controls = dynamic_cast<QuillmereControls*>(controller.get());
    ASSERT_TRUE(controls);
    EAGLView* view = glView();
    ASSERT_TRUE(view);
    auto& layer = *dynamic_cast<CAEAGLLayer*>(view->layer());
    const auto presented = [&](int ticks) {
        NSRunLoop::currentRunLoop()->runForTicks(ticks);
        return layer.latestFrame().rgbaBottomUp;
    };
    // The frame of creation, a layout pass at the view's size (as a window's), then ticks at 1
    // and 2 degrees.
    view->setNeedsLayout();
    view->layoutIfNeeded();
    presented(2);
    EXPECT_TRUE(controls->isTurning());
    controls->setTurning(false);
    EXPECT_FALSE(controls->isTurning());
    EXPECT_EQ(controls->characterAngle(), 2.0f);
    const std::vector<std::uint8_t> stopped = presented(1);
    EXPECT_EQ(presented(3), stopped);
    view->setNeedsLayout();
    view->layoutIfNeeded();
    EXPECT_EQ(layer.latestFrame().rgbaBottomUp, stopped) << "a layout pass shows the same pose";

    controls->stepCharacter(1);
    EXPECT_EQ(controls->characterAngle(), 3.0f);
    const std::vector<std::uint8_t> stepped = presented(1);
    EXPECT_NE(stepped, stopped);
    controls->stepCharacter(-1);
    EXPECT_EQ(presented(1), stopped);

    controls->setCharacterAngle(3);
    controls->setTurning(true);
    presented(1);
    EXPECT_EQ(controls->characterAngle(), 3.0f) << "the set pose is shown first, then the turn";
    presented(1);
    EXPECT_EQ(controls->characterAngle(), 4.0f);
    EXPECT_EQ(layer.presentedFrameCount(), 13u) << "a frame a tick and layout pass, stopped too";
}

// A controller whose interface file names another view has no turn to stop.
TEST_F(QuillmereTest, WithAnotherViewTheControlsDoNothing) {
    std::ofstream(folder / "Plain.interface") << "interface 1\nclass UIView\nsize 64 48\n";
    std::unique_ptr<UIViewController> plain =
        NSClassFromString("Quillmere")
            ->initWithNibName("Plain", NSBundle::bundleWithPath(folder.string()));
    auto* controls = dynamic_cast<QuillmereControls*>(plain.get());
    ASSERT_TRUE(controls);
    ASSERT_TRUE(plain->view());
    controls->setTurning(false);
    controls->setCharacterAngle(30);
    controls->stepCharacter(1);
    EXPECT_TRUE(controls->isTurning());
    EXPECT_EQ(controls->characterAngle(), 0.0f);
}

} // namespace
