// SPDX-License-Identifier: MIT
// Presenting on the page's canvas, in the context that rendered the frame: on WebGL 2 one blit of
// the renderbuffer onto the canvas's drawing buffer; on WebGL 1 a copy into a texture, drawn as
// one quad. Every piece of state either changes is read first and put back after, so the
// renderer finds its context as it left it.
#include "WebBackend.h"
#include "platform/backend/TexturedCopy.h"

#include <GLES2/gl2ext.h>
#include <GLES3/gl3.h>

namespace quillmere::platform::web {
namespace {

using GenVertexArrays = void (*)(GLsizei, GLuint*);
using BindVertexArray = void (*)(GLuint);
using DeleteVertexArrays = void (*)(GLsizei, const GLuint*);

BindVertexArray bindVertexArray() {
    return reinterpret_cast<BindVertexArray>(backend::offscreenProcAddress("glBindVertexArrayOES"));
}

// The state the copy changes. With vertex arrays the copy draws from one of its own, so the
// vertex array bound is all there is to put back; without, attribute 0 of the default one.
class SavedState {
public:
    explicit SavedState(bool vertexArrays) : vertexArrays_(vertexArrays) {
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &framebuffer_);
        glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &arrayBuffer_);
        glGetIntegerv(GL_CURRENT_PROGRAM, &program_);
        glGetIntegerv(GL_ACTIVE_TEXTURE, &activeTexture_);
        glActiveTexture(GL_TEXTURE0);
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture_);
        glGetIntegerv(GL_VIEWPORT, viewport_);
        glGetBooleanv(GL_COLOR_WRITEMASK, colorMask_);
        for (Capability& capability : capabilities_) {
            capability.enabled = glIsEnabled(capability.name);
            glDisable(capability.name);
        }
        if (vertexArrays_) {
            glGetIntegerv(GL_VERTEX_ARRAY_BINDING_OES, &vertexArray_);
        } else {
            glGetVertexAttribiv(0, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &attribute_.enabled);
            glGetVertexAttribiv(0, GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING, &attribute_.buffer);
            glGetVertexAttribiv(0, GL_VERTEX_ATTRIB_ARRAY_SIZE, &attribute_.size);
            glGetVertexAttribiv(0, GL_VERTEX_ATTRIB_ARRAY_TYPE, &attribute_.type);
            glGetVertexAttribiv(0, GL_VERTEX_ATTRIB_ARRAY_NORMALIZED, &attribute_.normalized);
            glGetVertexAttribiv(0, GL_VERTEX_ATTRIB_ARRAY_STRIDE, &attribute_.stride);
            glGetVertexAttribPointerv(0, GL_VERTEX_ATTRIB_ARRAY_POINTER, &attribute_.pointer);
        }
    }
    ~SavedState() {
        if (vertexArrays_) {
            bindVertexArray()(static_cast<GLuint>(vertexArray_));
        } else {
            glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(attribute_.buffer));
            glVertexAttribPointer(0, attribute_.size, static_cast<GLenum>(attribute_.type),
                                  static_cast<GLboolean>(attribute_.normalized), attribute_.stride,
                                  attribute_.pointer);
            if (attribute_.enabled == 0)
                glDisableVertexAttribArray(0);
        }
        for (const Capability& capability : capabilities_)
            if (capability.enabled == GL_TRUE)
                glEnable(capability.name);
        glColorMask(colorMask_[0], colorMask_[1], colorMask_[2], colorMask_[3]);
        glViewport(viewport_[0], viewport_[1], viewport_[2], viewport_[3]);
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture_));
        glActiveTexture(static_cast<GLenum>(activeTexture_));
        glUseProgram(static_cast<GLuint>(program_));
        glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(arrayBuffer_));
        glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(framebuffer_));
    }
    SavedState(const SavedState&) = delete;
    SavedState& operator=(const SavedState&) = delete;

private:
    struct Capability {
        GLenum name;
        GLboolean enabled;
    };
    struct Attribute {
        GLint enabled = 0;
        GLint buffer = 0;
        GLint size = 4;
        GLint type = GL_FLOAT;
        GLint normalized = 0;
        GLint stride = 0;
        void* pointer = nullptr;
    };

    bool vertexArrays_;
    GLint framebuffer_ = 0;
    GLint arrayBuffer_ = 0;
    GLint program_ = 0;
    GLint activeTexture_ = GL_TEXTURE0;
    GLint texture_ = 0;
    GLint viewport_[4] = {};
    GLboolean colorMask_[4] = {GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE};
    GLint vertexArray_ = 0;
    Attribute attribute_;
    // Whatever of these is on would change the copied pixels (or drop them).
    Capability capabilities_[8] = {
        {GL_DEPTH_TEST, GL_FALSE},      {GL_CULL_FACE, GL_FALSE},
        {GL_BLEND, GL_FALSE},           {GL_SCISSOR_TEST, GL_FALSE},
        {GL_STENCIL_TEST, GL_FALSE},    {GL_DITHER, GL_FALSE},
        {GL_SAMPLE_COVERAGE, GL_FALSE}, {GL_SAMPLE_ALPHA_TO_COVERAGE, GL_FALSE},
    };
};

// The state a blit depends on: the framebuffers it reads and draws, and the scissor test, the
// one fragment operation that applies to it.
class SavedBlitState {
public:
    SavedBlitState() {
        glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readFramebuffer_);
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawFramebuffer_);
        scissor_ = glIsEnabled(GL_SCISSOR_TEST);
        glDisable(GL_SCISSOR_TEST);
    }
    ~SavedBlitState() {
        if (scissor_ == GL_TRUE)
            glEnable(GL_SCISSOR_TEST);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(readFramebuffer_));
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(drawFramebuffer_));
    }
    SavedBlitState(const SavedBlitState&) = delete;
    SavedBlitState& operator=(const SavedBlitState&) = delete;

private:
    GLint readFramebuffer_ = 0;
    GLint drawFramebuffer_ = 0;
    GLboolean scissor_ = GL_FALSE;
};

// Pixel for pixel where the sizes agree, so the canvas shows the very values rendered.
GLenum filterFor(const RenderbufferImage& image, WindowSize drawable) {
    return image.width == drawable.width && image.height == drawable.height ? GL_NEAREST
                                                                            : GL_LINEAR;
}

} // namespace

WebPresenter::~WebPresenter() {
    if (vertexArray_ != 0) {
        auto del = reinterpret_cast<DeleteVertexArrays>(
            backend::offscreenProcAddress("glDeleteVertexArraysOES"));
        del(1, &vertexArray_);
    }
    glDeleteBuffers(1, &quad_);
    glDeleteTextures(1, &texture_);
    glDeleteFramebuffers(1, &framebuffer_);
    glDeleteProgram(program_);
}

bool WebPresenter::copy(const RenderbufferImage& image, WindowSize drawable) {
    if (failed_)
        return false;
    if (!blits_)
        return copyByQuad(image, drawable);
    SavedBlitState saved;
    if (framebuffer_ == 0)
        glGenFramebuffers(1, &framebuffer_);
    const bool complete = attach(GL_READ_FRAMEBUFFER, image);
    if (complete)
        blit(image, drawable);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer_);
    glFramebufferRenderbuffer(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, 0);
    return complete;
}

bool WebPresenter::attach(GLenum target, const RenderbufferImage& image) {
    glBindFramebuffer(target, framebuffer_);
    glFramebufferRenderbuffer(target, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, image.name);
    // Asking waits for the browser's GPU process to run every command before it: asked once per
    // renderbuffer storage, a frame no longer waits for its own drawing to finish.
    const bool same = image.name == checked_.name && image.width == checked_.width &&
                      image.height == checked_.height &&
                      image.internalFormat == checked_.internalFormat;
    if (!same) {
        checked_ = image;
        checkedComplete_ = glCheckFramebufferStatus(target) == GL_FRAMEBUFFER_COMPLETE;
    }
    return checkedComplete_;
}

void WebPresenter::blit(const RenderbufferImage& image, WindowSize drawable) {
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glBlitFramebuffer(0, 0, image.width, image.height, 0, 0, drawable.width, drawable.height,
                      GL_COLOR_BUFFER_BIT, filterFor(image, drawable));
}

bool WebPresenter::copyByQuad(const RenderbufferImage& image, WindowSize drawable) {
    if (program_ == 0)
        vertexArrays_ = platformServices().hasExtension("GL_OES_vertex_array_object");
    SavedState saved(vertexArrays_);
    if (program_ == 0 && !build()) {
        failed_ = true;
        return false;
    }
    const bool complete = attach(GL_FRAMEBUFFER, image);
    if (complete)
        drawQuad(image, drawable);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, 0);
    return complete;
}

bool WebPresenter::build() {
    program_ = texturedcopy::linkProgram();
    if (program_ == 0)
        return false;
    if (vertexArrays_) {
        auto gen = reinterpret_cast<GenVertexArrays>(
            backend::offscreenProcAddress("glGenVertexArraysOES"));
        gen(1, &vertexArray_);
        bindVertexArray()(vertexArray_);
    }
    glGenFramebuffers(1, &framebuffer_);
    quad_ = texturedcopy::makeQuad();
    texture_ = texturedcopy::makeTexture();
    return true;
}

void WebPresenter::drawQuad(const RenderbufferImage& image, WindowSize drawable) {
    glBindTexture(GL_TEXTURE_2D, texture_);
    // Texture storage for the renderbuffer's size, in its own kind of channels (a half-float
    // renderbuffer gives a half-float texture), made again only when the size changes.
    if (image.width != textureWidth_ || image.height != textureHeight_) {
        glCopyTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 0, 0, image.width, image.height, 0);
        textureWidth_ = image.width;
        textureHeight_ = image.height;
    } else {
        glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, image.width, image.height);
    }
    const auto filter = static_cast<GLint>(filterFor(image, drawable));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, drawable.width, drawable.height);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glUseProgram(program_);
    if (vertexArrays_)
        bindVertexArray()(vertexArray_);
    glBindBuffer(GL_ARRAY_BUFFER, quad_);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
    glEnableVertexAttribArray(0);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

} // namespace quillmere::platform::web
