// SPDX-License-Identifier: MIT
// The drawable framebuffer: built on a layer, presented every frame, following the layer's size.
#include "ES2Renderer.h"

#include "ShellTestSupport.h"

#include <gtest/gtest.h>

using shelltest::LogCapture;

namespace {

// Checks the renderer from outside, through the frames its layer receives, the GL state left bound
// and the lines logged. SetUp makes a context current and sizes the layer to 160x120; each test
// then asks for its own renderer from those two, and the resize tests change the layer's bounds
// before calling resizeFromLayer and reading the attachments back. GL queries need the current
// context, so the renderers are locals of the test bodies, gone before TearDown clears it.
class ES2RendererTest : public testing::Test {
protected:
    void SetUp() override {
        shelltest::useStandInScene();
        context = EAGLContext::initWithAPI(kEAGLRenderingAPIOpenGLES2);
        ASSERT_TRUE(context);
        ASSERT_TRUE(EAGLContext::setCurrentContext(context));
        layer.setOpaque(true);
        layer.setDrawableProperties({{kEAGLDrawablePropertyRetainedBacking, false},
                                     {kEAGLDrawablePropertyColorFormat, kEAGLColorFormatRGBA8}});
        layer.setBounds(CGRectMake(0, 0, 160, 120));
    }
    void TearDown() override { EAGLContext::setCurrentContext(nullptr); }

    // The size of the renderbuffer attached at `attachment` of the bound framebuffer.
    static std::pair<GLint, GLint> attachedSize(GLenum attachment) {
        GLint name = 0;
        glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, attachment,
                                              GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &name);
        GLint previous = 0;
        // Size queries answer for the bound renderbuffer, so the binding is borrowed and put back.
        // Without that, measuring the depth attachment would leave it bound in place of the colour
        // renderbuffer, the one that gets presented.
        glGetIntegerv(GL_RENDERBUFFER_BINDING, &previous);
        glBindRenderbuffer(GL_RENDERBUFFER, static_cast<GLuint>(name));
        // A failed query leaves -1 in both, which cannot pass for empty storage: -1 times -1 is 1,
        // not the 0 an empty layer should give.
        GLint width = -1, height = -1;
        glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_WIDTH, &width);
        glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_HEIGHT, &height);
        glBindRenderbuffer(GL_RENDERBUFFER, static_cast<GLuint>(previous));
        return {width, height};
    }

    std::shared_ptr<EAGLContext> context;
    CAEAGLLayer layer;
};

TEST_F(ES2RendererTest, FirstFrameIsPresentedDuringCreationAtTheDefaultViewSize) {
    auto renderer = ES2Renderer::initWithContext(context, &layer);
    ASSERT_TRUE(renderer);
    EXPECT_EQ(layer.presentedFrameCount(), 1u);
    // Creation does not take the viewport from the layer: the frame is 160x120, yet the viewport
    // stays at 100x100 until resizeFromLayer is called.
    EXPECT_EQ(shelltest::viewport(), (std::array<GLint, 4>{0, 0, 100, 100}));
    const CAEAGLFrame& frame = layer.latestFrame();
    ASSERT_EQ(frame.width, 160);
    ASSERT_EQ(frame.height, 120);
    // The top right lies outside the 100x100 viewport but is cleared all the same.
    EXPECT_TRUE(fixture::isClearColour(frame.pixel(160 - 1, 0)));

    renderer->render();
    EXPECT_EQ(layer.presentedFrameCount(), 2u);
    GLint bound = 0;
    glGetIntegerv(GL_RENDERBUFFER_BINDING, &bound);
    GLint colour = 0;
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                                          GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &colour);
    EXPECT_EQ(bound, colour) << "the colour renderbuffer is the one presented";
}

TEST_F(ES2RendererTest, ResizeGivesDepthTheColourSizeAndMovesTheViewport) {
    auto renderer = ES2Renderer::initWithContext(context, &layer);
    ASSERT_TRUE(renderer);
    EXPECT_EQ(attachedSize(GL_DEPTH_ATTACHMENT), (std::pair<GLint, GLint>{160, 120}));
    // The second size narrows one side while the other grows, and 1x1 shrinks both, so storage or
    // a viewport kept from an earlier pass would show.
    for (auto [w, h] : {std::pair{300, 200}, std::pair{64, 256}, std::pair{1, 1}}) {
        layer.setBounds(CGRectMake(0, 0, w, h));
        EXPECT_TRUE(renderer->resizeFromLayer(&layer));
        EXPECT_EQ(attachedSize(GL_COLOR_ATTACHMENT0), (std::pair<GLint, GLint>{w, h}));
        EXPECT_EQ(attachedSize(GL_DEPTH_ATTACHMENT), (std::pair<GLint, GLint>{w, h}));
        EXPECT_EQ(shelltest::viewport(), (std::array<GLint, 4>{0, 0, w, h}));
        renderer->render();
        EXPECT_EQ(layer.latestFrame().width, w);
        EXPECT_EQ(layer.latestFrame().height, h);
    }
    // The scale from points to pixels counts too.
    layer.setBounds(CGRectMake(0, 0, 50, 40));
    // 50x40 points at two pixels a point make storage of 100x80.
    layer.setContentsScale(2);
    EXPECT_TRUE(renderer->resizeFromLayer(&layer));
    EXPECT_EQ(attachedSize(GL_DEPTH_ATTACHMENT), (std::pair<GLint, GLint>{100, 80}));
}

TEST_F(ES2RendererTest, ManyResizesLeaveNoRenderbufferBehind) {
    auto renderer = ES2Renderer::initWithContext(context, &layer);
    ASSERT_TRUE(renderer);
    // Counted after creation, so the renderer's own buffers are in the baseline. One buffer leaked
    // per resize would end 60 above it, within the 256 names that liveRenderbuffers looks through.
    const int before = shelltest::liveRenderbuffers();
    for (int i = 0; i < 60; ++i) {
        // Runs from 100x80 to 159x198, a different size on each pass.
        layer.setBounds(CGRectMake(0, 0, 100 + i, 80 + 2 * i));
        ASSERT_TRUE(renderer->resizeFromLayer(&layer));
    }
    EXPECT_EQ(shelltest::liveRenderbuffers(), before);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    // Destroyed here, while the context is still current, so that the names can be counted
    // afterwards.
    renderer.reset();
    EXPECT_EQ(shelltest::liveRenderbuffers(), 0) << "teardown deletes both renderbuffers";
}

TEST_F(ES2RendererTest, EmptyLayerFailsCreationWithTheLowerCaseLineAndLeavesNothing) {
    // Capturing starts before creation because the line is logged inside initWithContext.
    LogCapture log;
    layer.setBounds(CGRectMake(0, 0, 0, 0));
    auto renderer = ES2Renderer::initWithContext(context, &layer);
    EXPECT_FALSE(renderer);
    EXPECT_FALSE(log.startingWith("failed to make complete framebuffer object ").empty())
        << log.lines().size();
    // 8cd5 is GL_FRAMEBUFFER_COMPLETE, which a failure must not report.
    EXPECT_TRUE(log.startingWith("failed to make complete framebuffer object 8cd5").empty())
        << "the status is an incomplete one, in hexadecimal";
    EXPECT_EQ(shelltest::liveRenderbuffers(), 0);
    for (GLuint name = 1; name < 64; ++name) {
        EXPECT_FALSE(glIsFramebuffer(name)) << name;
    }
    EXPECT_EQ(layer.presentedFrameCount(), 0u) << "no scene was built, nothing presented";
}

TEST_F(ES2RendererTest, EmptyLayerAtResizeLogsTheCapitalisedLineAndStillMovesTheViewport) {
    auto renderer = ES2Renderer::initWithContext(context, &layer);
    ASSERT_TRUE(renderer);
    // Started after the successful creation, so the one line expected below can only come from the
    // resize.
    LogCapture log;
    layer.setBounds(CGRectMake(0, 0, 0, 30));
    EXPECT_FALSE(renderer->resizeFromLayer(&layer));
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    char expected[80];
    // The framebuffer is still bound after the failed resize, so asking GL again yields the status
    // that was logged.
    std::snprintf(expected, sizeof expected, "Failed to make complete framebuffer object %x",
                  glCheckFramebufferStatus(GL_FRAMEBUFFER));
    EXPECT_EQ(lines[0], expected);
    // The viewport still follows what GL reports for the colour storage.
    const auto [w, h] = attachedSize(GL_COLOR_ATTACHMENT0);
    // The product accepts 0x30 as well as 0x0, whichever GL reports for storage without width.
    EXPECT_EQ(w * h, 0);
    EXPECT_EQ(shelltest::viewport(), (std::array<GLint, 4>{0, 0, w, h}));

    // A later resize to a real size recovers.
    layer.setBounds(CGRectMake(0, 0, 40, 30));
    EXPECT_TRUE(renderer->resizeFromLayer(&layer));
    EXPECT_EQ(shelltest::viewport(), (std::array<GLint, 4>{0, 0, 40, 30}));
}

} // namespace
