// SPDX-License-Identifier: MIT
// Inside the platform layer: how contexts, layers and windows reach one another. Not for users
// of the layer. Implemented in EAGLContext.cpp, except the frames' read-back
// (RenderbufferReadBack.cpp).
#ifndef QUILLMERE_PLATFORM_PLATFORMINTERNAL_H
#define QUILLMERE_PLATFORM_PLATFORMINTERNAL_H

#include "platform/EAGLContext.h"
#include "platform/backend/Backend.h"

#include <GLES2/gl2.h>
#include <functional>
#include <memory>

class CAEAGLLayer;
struct CAEAGLFrame;

namespace quillmere::platform {

// Where a layer shown in an on-screen window presents. The window's own, never copied.
class LayerPresenter {
public:
    LayerPresenter() = default;
    LayerPresenter(const LayerPresenter&) = delete;
    LayerPresenter& operator=(const LayerPresenter&) = delete;
    virtual ~LayerPresenter() = default;
    // Shows `renderbuffer` of `context` (current, the renderbuffer bound) in the window.
    // False when it cannot (the context does not share the window's objects), and the layer
    // then presents offscreen.
    virtual bool present(EAGLContext& context, GLuint renderbuffer, CAEAGLLayer& layer) = 0;
};

// While an on-screen window lives, contexts are made for it through this factory.
using OnScreenContextFactory = std::function<std::unique_ptr<ContextBackend>()>;
void setOnScreenContextFactory(OnScreenContextFactory factory);

// Around the platform's use of GL contexts of its own (a window backend's): the thread's
// current EAGLContext is released first (the GL dispatch refuses a context of one API, GLX,
// while one of another, EGL, is current) and made current again when this goes; it stays the
// current EAGLContext throughout.
class CurrentContextAside {
public:
    CurrentContextAside();
    ~CurrentContextAside();
    CurrentContextAside(const CurrentContextAside&) = delete;
    CurrentContextAside& operator=(const CurrentContextAside&) = delete;
};

// What the platform reaches inside an EAGLContext.
class ContextAccess {
public:
    static ContextBackend& backend(const EAGLContext& context) { return *context.backend_; }
    // The major version of the context's GL (2 or 3), read from GL once. Needs it current.
    static int glMajorVersion(EAGLContext& context);
    // The context's framebuffer for reading renderbuffers back, made on first use and gone
    // with the context (framebuffers are never shared). Nothing is left attached between reads.
    static GLuint readFramebuffer(EAGLContext& context);
};

// Reads the renderbuffer `renderbuffer` of `context`, which is current, into `frame` (RGBA rows,
// the bottom row first) through the context's read framebuffer; every binding it touches is
// restored.
bool readRenderbuffer(EAGLContext& context, GLuint renderbuffer, CAEAGLFrame& frame);
// An offscreen present of the renderbuffer bound to GL_RENDERBUFFER when the layer keeps no
// frames: its commands are sent on (glFlush), nothing is read back, and `frame` has no pixels.
// False for a renderbuffer without storage.
bool presentUnread(CAEAGLFrame& frame);
// Leaves `frame` without pixels (width and height 0), so no earlier image passes for it.
void dropPixels(CAEAGLFrame& frame);

// The major GL version of the current context (2 or 3), from GL_VERSION.
int currentGLMajorVersion();

} // namespace quillmere::platform

#endif
