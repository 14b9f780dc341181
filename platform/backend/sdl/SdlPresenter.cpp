// SPDX-License-Identifier: MIT
// The presenter context: copies a frame of one of the window's contexts over the window's
// drawable, by a framebuffer blit or by drawing it as a texture.
#include "SdlBackend.h"
#include "platform/backend/TexturedCopy.h"

#include <GLES2/gl2ext.h>

namespace quillmere::platform::sdl {
namespace {

constexpr GLenum kReadFramebuffer = 0x8CA8;
constexpr GLenum kDrawFramebuffer = 0x8CA9;

} // namespace

std::unique_ptr<SdlPresenter> SdlPresenter::create(SDL_Window* window) {
    SDL_GLContext context = SDL_GL_CreateContext(window);
    if (context == nullptr) {
        services().log("UIWindow: no OpenGL ES 2.0 context for the window: %s", SDL_GetError());
        return nullptr;
    }
    std::unique_ptr<SdlPresenter> presenter(new SdlPresenter(context));
    SDL_GL_SetSwapInterval(1); // where the display has no vsync, presents are paced by the run loop
    presenter->findBlit();
    return presenter;
}

SdlPresenter::~SdlPresenter() {
    SDL_GL_DeleteContext(context_);
}

// Never an OpenGL ES 3 entry point on a 2.0 context: the blit of 3.0, or that of an extension,
// or none (the textured copy).
void SdlPresenter::findBlit() {
    const char* name = nullptr;
    if (services().currentGLMajorVersion() >= 3)
        name = "glBlitFramebuffer";
    else if (services().hasExtension("GL_NV_framebuffer_blit"))
        name = "glBlitFramebufferNV";
    else if (services().hasExtension("GL_ANGLE_framebuffer_blit"))
        name = "glBlitFramebufferANGLE";
    if (name != nullptr)
        blit_ = reinterpret_cast<BlitFramebuffer>(SDL_GL_GetProcAddress(name));
}

bool SdlPresenter::copy(const RenderbufferImage& image, WindowSize drawable) {
    if (framebuffer_ == 0)
        glGenFramebuffers(1, &framebuffer_);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, image.name);
    bool copied = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    if (copied && presentsByBlit())
        blitToWindow(image, drawable);
    else if (copied && buildTexturedCopy())
        drawTexturedCopy(image, drawable);
    else
        copied = false;
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return copied;
}

void SdlPresenter::blitToWindow(const RenderbufferImage& image, WindowSize drawable) {
    glBindFramebuffer(kReadFramebuffer, framebuffer_);
    glBindFramebuffer(kDrawFramebuffer, 0);
    const bool scaled = image.width != drawable.width || image.height != drawable.height;
    blit_(0, 0, image.width, image.height, 0, 0, drawable.width, drawable.height,
          GL_COLOR_BUFFER_BIT, scaled ? GL_LINEAR : GL_NEAREST);
}

bool SdlPresenter::buildTexturedCopy() {
    if (program_ != 0)
        return true;
    if (!linkCopyProgram())
        return false;
    makeQuadAndTexture();
    return true;
}

bool SdlPresenter::linkCopyProgram() {
    program_ = texturedcopy::linkProgram();
    return program_ != 0;
}

void SdlPresenter::makeQuadAndTexture() {
    quad_ = texturedcopy::makeQuad();
    texture_ = texturedcopy::makeTexture();
}

void SdlPresenter::drawTexturedCopy(const RenderbufferImage& image, WindowSize drawable) {
    // Texture storage in the renderbuffer's own colour channels, made again only when its size
    // or format changes.
    const GLenum format = image.internalFormat == GL_RGB565 ? GL_RGB : GL_RGBA;
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture_);
    if (image.width != textureWidth_ || image.height != textureHeight_ ||
        format != textureFormat_) {
        glCopyTexImage2D(GL_TEXTURE_2D, 0, format, 0, 0, image.width, image.height, 0);
        textureWidth_ = image.width;
        textureHeight_ = image.height;
        textureFormat_ = format;
    } else {
        glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, image.width, image.height);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, drawable.width, drawable.height);
    glUseProgram(program_);
    glBindBuffer(GL_ARRAY_BUFFER, quad_);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
    glEnableVertexAttribArray(0);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

} // namespace quillmere::platform::sdl
