// SPDX-License-Identifier: MIT
// The default character in the module's own scene, drawn headless on a real context: it takes
// a fair part of the frame, its mirror image shows on the floor, and no frame of a whole turn
// cuts it at the top.
#include "platform/EAGLContext.h"
#include "platform/NSBundle.h"
#include "renderer/OpenGLRenderer.h"

#include <GLES2/gl2.h>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <spng.h>
#include <vector>

namespace {

// Names this test binary, which holds the renderer, so its bundle can be pointed at the
// module's resource folder in the build tree.
const char kAnchor = 0;

constexpr GLsizei kWidth = 320, kHeight = 240;

struct Pixel {
    uint8_t r, g, b, a;
};

bool differs(Pixel a, Pixel b, int tolerance = 3) {
    return std::abs(a.r - b.r) > tolerance || std::abs(a.g - b.g) > tolerance ||
           std::abs(a.b - b.b) > tolerance;
}

class Frame {
public:
    Frame() {
        glGenTextures(1, &color_);
        glBindTexture(GL_TEXTURE_2D, color_);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kWidth, kHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     nullptr);
        glGenRenderbuffers(1, &depth_);
        glBindRenderbuffer(GL_RENDERBUFFER, depth_);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT16, kWidth, kHeight);
        glGenFramebuffers(1, &fbo_);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, color_, 0);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth_);
    }
    ~Frame() {
        glDeleteFramebuffers(1, &fbo_);
        glDeleteRenderbuffers(1, &depth_);
        glDeleteTextures(1, &color_);
    }
    GLuint name() const { return fbo_; }
    // Rows bottom-up, as GL reads them.
    std::vector<Pixel> read() const {
        std::vector<Pixel> px(size_t(kWidth) * kHeight);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
        glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        return px;
    }

private:
    GLuint fbo_ = 0, color_ = 0, depth_ = 0;
};

// Saves the frame, top row first, when QUILLMERE_SAVE_FRAME names a file: for looking at it.
void save(const std::vector<Pixel>& px) {
    const char* path = std::getenv("QUILLMERE_SAVE_FRAME");
    if (path == nullptr)
        return;
    std::vector<Pixel> rows(px.size());
    for (GLsizei y = 0; y < kHeight; ++y)
        std::copy_n(&px[size_t(kHeight - 1 - y) * kWidth], kWidth, &rows[size_t(y) * kWidth]);
    spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
    FILE* f = std::fopen(path, "wb");
    if (f != nullptr) {
        spng_set_png_file(ctx, f);
        spng_ihdr ihdr{};
        ihdr.width = kWidth;
        ihdr.height = kHeight;
        ihdr.bit_depth = 8;
        ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
        spng_set_ihdr(ctx, &ihdr);
        spng_encode_image(ctx, rows.data(), rows.size() * 4, SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
        std::fclose(f);
    }
    spng_ctx_free(ctx);
}

// The module's scene on a headless context, drawn into a frame of its own.
class DemonRender : public testing::Test {
protected:
    void SetUp() override {
        context_ = EAGLContext::initWithAPI(kEAGLRenderingAPIOpenGLES2);
        ASSERT_NE(context_, nullptr);
        ASSERT_TRUE(EAGLContext::setCurrentContext(context_));
        NSBundle* bundle = NSBundle::bundleForClass(&kAnchor);
        ASSERT_NE(bundle, nullptr);
        bundle->setResourcePath(QUILLMERE_MODULE_RESOURCES);
        frame_ = std::make_unique<Frame>();
        renderer_ = std::make_unique<OpenGLRenderer>();
        ASSERT_EQ(renderer_->initWithDefaultFBO(frame_->name()), renderer_.get());
        renderer_->resizeWithWidth(kWidth, kHeight);
        GLfloat c[4];
        glGetFloatv(GL_COLOR_CLEAR_VALUE, c);
        clear_ = Pixel{uint8_t(c[0] * 255 + 0.5f), uint8_t(c[1] * 255 + 0.5f),
                       uint8_t(c[2] * 255 + 0.5f), 255};
    }
    void TearDown() override {
        renderer_.reset();
        frame_.reset();
        EAGLContext::setCurrentContext(nullptr);
    }

    std::shared_ptr<EAGLContext> context_;
    std::unique_ptr<Frame> frame_;
    std::unique_ptr<OpenGLRenderer> renderer_;
    Pixel clear_{};
};

TEST_F(DemonRender, FillsPartOfTheFrameWithItsMirrorOnTheFloor) {
    // The first frame at the new size, at angle 0: the character upright, facing the eye.
    renderer_->render();
    std::vector<Pixel> px = frame_->read();
    save(px);
    size_t covered = 0;
    for (Pixel p : px)
        covered += differs(p, clear_);
    double fraction = double(covered) / double(px.size());
    std::printf("covered: %.1f%% of the frame\n", fraction * 100);
    EXPECT_GT(fraction, 0.05);
    EXPECT_LT(fraction, 0.60);

    // The floor's bottom rows see only the mirror pass's clear colour; farther up the floor
    // the character's mirror image shows, in colours the bare floor does not have.
    Pixel bareFloor = px[size_t(kWidth / 2)];
    ASSERT_TRUE(differs(bareFloor, clear_));
    size_t figure = 0;
    for (Pixel p : px)
        figure += differs(p, clear_) && differs(p, bareFloor, 8);
    std::printf("character and its mirror image: %.1f%% of the frame\n",
                100.0 * double(figure) / double(px.size()));
    size_t mirrored = 0;
    for (GLsizei y = 0; y < kHeight / 2; ++y)
        for (GLsizei x = 0; x < kWidth; ++x) {
            Pixel p = px[size_t(y) * kWidth + size_t(x)];
            mirrored += differs(p, clear_) && differs(p, bareFloor, 8);
        }
    std::printf("mirror image: %.1f%% of the frame\n",
                100.0 * double(mirrored) / double(px.size()));
    EXPECT_GT(mirrored, size_t(kWidth) * kHeight / 200) << "no mirror image on the floor";
}

// Its verdict is the geometry's, which Demon.StaysWholeInViewWhileTurningOnScreenAndInTheMirror
// also checks on every target: 360 frames, a minute under an emulator.
TEST_F(DemonRender, NothingCutAtTheTopInAWholeTurn) {
    renderer_->render();
    // A whole turn, one degree a frame: the top row never shows the character.
    for (int angle = 1; angle < 360; ++angle) {
        renderer_->render();
        if (angle % 3 != 0)
            continue;
        std::vector<Pixel> top(kWidth);
        glBindFramebuffer(GL_FRAMEBUFFER, frame_->name());
        glReadPixels(0, kHeight - 2, kWidth, 1, GL_RGBA, GL_UNSIGNED_BYTE, top.data());
        for (GLsizei x = 0; x < kWidth; ++x)
            ASSERT_FALSE(differs(top[size_t(x)], clear_))
                << "cut at the top at angle " << angle << ", column " << x;
    }
}

} // namespace
