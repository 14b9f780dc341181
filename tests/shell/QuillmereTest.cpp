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

} // namespace
