// SPDX-License-Identifier: MIT
// Reading a renderbuffer back into a frame: what an offscreen layer presents, and what a window
// keeps of its frames when asked to; and the offscreen present of a layer that keeps no frames.
#include "PlatformInternal.h"
#include "platform/CAEAGLLayer.h"
#include "platform/NSLog.h"

#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

namespace quillmere::platform {
namespace {

// GL enums of OpenGL ES 3.0, used only on contexts that report 3.0 or later.
constexpr GLenum kReadFramebufferBinding = 0x8CAA;
constexpr GLenum kReadFramebuffer = 0x8CA8;
constexpr GLenum kPixelPackBuffer = 0x88EB;
constexpr GLenum kPixelPackBufferBinding = 0x88ED;
constexpr GLenum kPackRowLength = 0x0D02;
constexpr GLenum kPackSkipRows = 0x0D03;
constexpr GLenum kPackSkipPixels = 0x0D04;

// Saves the bindings a read or copy changes and puts them back when it goes.
class FramebufferBindingsSaver {
public:
    explicit FramebufferBindingsSaver(int glMajor) : glMajor_(glMajor) {
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &framebuffer_);
        glGetIntegerv(GL_RENDERBUFFER_BINDING, &renderbuffer_);
        glGetIntegerv(GL_PACK_ALIGNMENT, &packAlignment_);
        if (glMajor_ >= 3) {
            glGetIntegerv(kReadFramebufferBinding, &readFramebuffer_);
            glGetIntegerv(kPixelPackBufferBinding, &packBuffer_);
            if (packBuffer_ != 0)
                glBindBuffer(kPixelPackBuffer, 0);
            glGetIntegerv(kPackRowLength, &packRowLength_);
            glGetIntegerv(kPackSkipRows, &packSkipRows_);
            glGetIntegerv(kPackSkipPixels, &packSkipPixels_);
            glPixelStorei(kPackRowLength, 0);
            glPixelStorei(kPackSkipRows, 0);
            glPixelStorei(kPackSkipPixels, 0);
        }
    }
    ~FramebufferBindingsSaver() {
        glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(framebuffer_));
        if (glMajor_ >= 3) {
            glBindFramebuffer(kReadFramebuffer, static_cast<GLuint>(readFramebuffer_));
            if (packBuffer_ != 0)
                glBindBuffer(kPixelPackBuffer, static_cast<GLuint>(packBuffer_));
            glPixelStorei(kPackRowLength, packRowLength_);
            glPixelStorei(kPackSkipRows, packSkipRows_);
            glPixelStorei(kPackSkipPixels, packSkipPixels_);
        }
        glBindRenderbuffer(GL_RENDERBUFFER, static_cast<GLuint>(renderbuffer_));
        glPixelStorei(GL_PACK_ALIGNMENT, packAlignment_);
    }
    FramebufferBindingsSaver(const FramebufferBindingsSaver&) = delete;
    FramebufferBindingsSaver& operator=(const FramebufferBindingsSaver&) = delete;

private:
    int glMajor_;
    GLint framebuffer_ = 0;
    GLint readFramebuffer_ = 0;
    GLint renderbuffer_ = 0;
    GLint packAlignment_ = 4;
    GLint packBuffer_ = 0;
    GLint packRowLength_ = 0;
    GLint packSkipRows_ = 0;
    GLint packSkipPixels_ = 0;
};

// A half-float renderbuffer reads only as floats where it has no 8-bit reading (WebGL 1), taken
// to bytes as GL stores a value in an 8-bit channel: clamped, scaled and rounded to nearest.
void readFloatPixels(GLint width, GLint height, std::uint8_t* bytes) {
    thread_local std::vector<GLfloat> values;
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
    values.resize(count);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_FLOAT, values.data());
    for (size_t i = 0; i < count; ++i) {
        const GLfloat value = values[i] > 0.0f ? std::min(values[i], 1.0f) : 0.0f; // NaN: 0
        bytes[i] = static_cast<std::uint8_t>(value * 255.0f + 0.5f);
    }
}

// Told once for a run of frames that could not be kept, again after one that could.
thread_local bool tToldNoMemory = false;

// Reads the bound framebuffer into the frame's own storage (kept from frame to frame) in GL's
// order, the bottom row first: the frame says so, and its consumers take the rows in the order
// they need. Without the memory for it, the frame is counted without pixels, as the frames of a
// layer that keeps none are.
void keepPixels(GLint width, GLint height, CAEAGLFrame& frame) {
    try {
        frame.rgbaBottomUp.resize(static_cast<size_t>(width) * 4 * static_cast<size_t>(height));
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        GLint format = 0;
        glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_INTERNAL_FORMAT, &format);
        if (format == GL_RGBA16F_EXT)
            readFloatPixels(width, height, frame.rgbaBottomUp.data());
        else
            glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, frame.rgbaBottomUp.data());
        frame.width = width;
        frame.height = height;
        tToldNoMemory = false;
    } catch (const std::bad_alloc&) {
        std::vector<std::uint8_t>().swap(frame.rgbaBottomUp);
        dropPixels(frame);
        if (!tToldNoMemory) {
            tToldNoMemory = true;
            NSLog("CAEAGLLayer: out of memory for the pixels of a %dx%d frame; frames are "
                  "presented without them",
                  width, height);
        }
    }
}

// The size of the renderbuffer bound to GL_RENDERBUFFER; false when it has no storage.
bool boundRenderbufferSize(GLint& width, GLint& height) {
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_WIDTH, &width);
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_HEIGHT, &height);
    return width > 0 && height > 0;
}

} // namespace

bool readRenderbuffer(EAGLContext& context, GLuint renderbuffer, CAEAGLFrame& frame) {
    FramebufferBindingsSaver saved(ContextAccess::glMajorVersion(context));
    glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
    GLint width = 0;
    GLint height = 0;
    if (!boundRenderbufferSize(width, height))
        return false;

    glBindFramebuffer(GL_FRAMEBUFFER, ContextAccess::readFramebuffer(context));
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, renderbuffer);
    bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    if (complete)
        keepPixels(width, height, frame);
    // Detached at once, so a renderbuffer its owner deletes is not kept alive by this attachment.
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, 0);
    return complete;
}

bool presentUnread(CAEAGLFrame& frame) {
    GLint width = 0;
    GLint height = 0;
    if (!boundRenderbufferSize(width, height))
        return false;
    glFlush();
    dropPixels(frame);
    return true;
}

void dropPixels(CAEAGLFrame& frame) {
    frame.width = 0;
    frame.height = 0;
    frame.rgbaBottomUp.clear();
}

} // namespace quillmere::platform
