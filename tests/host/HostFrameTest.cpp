// SPDX-License-Identifier: MIT
// Which pose each recorded frame shows: the host's frames against the renderer driven here
// directly, on a context of this test, pixel for pixel. The view's renderer draws a frame when
// it is made (angle 0, set back to 0 after it), and its layout pass, when the view is shown,
// draws the animation's first frame, at angle 0 too; every tick after it draws the next, one
// degree on. Frame 1 of a run is the first frame presented once the view is shown, so frame n
// shows the pose at n - 1 degrees.
#include "platform/EAGLContext.h"
#include "platform/NSBundle.h"
#include "renderer/OpenGLRenderer.h"
#include "support/PngRead.h"
#include "support/ProgramRun.h"
#include "support/Rows.h"
#include "support/ScratchDir.h"

#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Lies in this test program, which holds the renderer, so its bundle can be pointed at the
// module's resource folder.
const char kAnchor = 0;

constexpr GLsizei kWidth = 96, kHeight = 64;

// A colour renderbuffer and a 16-bit depth renderbuffer, as the view's drawable has.
class Drawable {
public:
    Drawable() {
        glGenRenderbuffers(2, buffers_);
        glBindRenderbuffer(GL_RENDERBUFFER, buffers_[0]);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8_OES, kWidth, kHeight);
        glBindRenderbuffer(GL_RENDERBUFFER, buffers_[1]);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT16, kWidth, kHeight);
        glGenFramebuffers(1, &fbo_);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                                  buffers_[0]);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER,
                                  buffers_[1]);
    }
    ~Drawable() {
        glDeleteFramebuffers(1, &fbo_);
        glDeleteRenderbuffers(2, buffers_);
    }
    Drawable(const Drawable&) = delete;
    Drawable& operator=(const Drawable&) = delete;

    GLuint name() const { return fbo_; }
    // RGBA rows, top row first, as the host writes them.
    std::vector<std::uint8_t> read() const {
        std::vector<std::uint8_t> bottomUp(std::size_t{kWidth} * kHeight * 4);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, bottomUp.data());
        return testsupport::rowsFlipped(bottomUp, std::size_t{kWidth} * 4);
    }

private:
    GLuint buffers_[2] = {};
    GLuint fbo_ = 0;
};

// The scene at 0, 1, 2, ... degrees, `count` frames, drawn as the view draws them: the frame of
// initialisation at the renderer's first size, a resize to the drawable's, then one frame each.
std::vector<std::vector<std::uint8_t>> posesFromZero(int count) {
    auto context = EAGLContext::initWithAPI(kEAGLRenderingAPIOpenGLES2);
    EXPECT_TRUE(context && EAGLContext::setCurrentContext(context));
    NSBundle::bundleForClass(&kAnchor)->setResourcePath(QUILLMERE_MODULE_RESOURCES);
    std::vector<std::vector<std::uint8_t>> poses;
    {
        Drawable drawable;
        OpenGLRenderer renderer;
        EXPECT_EQ(renderer.initWithDefaultFBO(drawable.name()), &renderer);
        renderer.resizeWithWidth(kWidth, kHeight);
        for (int i = 0; i < count; ++i) {
            renderer.render();
            poses.push_back(drawable.read());
        }
    }
    EAGLContext::setCurrentContext(nullptr);
    return poses;
}

TEST(HostFrames, FrameNShowsThePoseAtNMinusOneDegrees) {
    if (!fs::exists(fs::path(QUILLMERE_MODULE_RESOURCES) / "demon.model")) {
        GTEST_SKIP() << "no default character in " << QUILLMERE_MODULE_RESOURCES;
    }
    const auto poses = posesFromZero(3);
    ASSERT_NE(poses[0], poses[1]) << "one degree apart, the poses differ";

    const testsupport::ScratchDir scratch("quillmere-frames");
    const fs::path& dir = scratch.path();
    const std::string size = std::to_string(kWidth) + "x" + std::to_string(kHeight);
    const struct {
        std::vector<std::string> args;
        std::vector<std::pair<const char*, int>> frames; // file, pose (degrees)
    } runs[] = {
        {{"--frames", "3", "--out", "all"},
         {{"all/frame-0001.png", 0}, {"all/frame-0002.png", 1}, {"all/frame-0003.png", 2}}},
        {{"--frames", "3", "--out", "one", "--still", "1"}, {{"one/frame-0001.png", 0}}},
        {{"--frames", "2", "--frame-interval", "2", "--out", "slow"},
         {{"slow/frame-0001.png", 0}, {"slow/frame-0002.png", 1}}},
    };
    for (const auto& r : runs) {
        std::vector<std::string> args = {"--headless", "--size", size};
        args.insert(args.end(), r.args.begin(), r.args.end());
        const testsupport::ProgramRun run = testsupport::runProgram(
            QUILLMERE_HOST, args, {.workDir = dir, .environment = {}, .mergeErrors = true});
        ASSERT_EQ(run.status, 0) << run.out;
        for (const auto& [file, degrees] : r.frames) {
            const testsupport::RgbaImage frame = testsupport::readPng(dir / file);
            ASSERT_EQ(frame.width, static_cast<std::uint32_t>(kWidth)) << file;
            EXPECT_TRUE(frame.rgba == poses[static_cast<std::size_t>(degrees)])
                << file << " is not the pose at " << degrees << " degrees"
                << (frame.rgba == poses[static_cast<std::size_t>(degrees) + 1]
                        ? " but the one a degree on"
                        : "");
        }
    }
}

} // namespace
