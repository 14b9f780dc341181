// Inside the platform layer: how contexts, layers and windows reach one another. Not for users
// of the layer.
#ifndef QUILLMERE_PLATFORM_PLATFORMINTERNAL_H
#define QUILLMERE_PLATFORM_PLATFORMINTERNAL_H

#include <GLES2/gl2.h>
#include <functional>
#include <memory>

class EAGLContext;
class CAEAGLLayer;
struct CAEAGLFrame;

namespace quillmere::platform {

// One GL context of one implementation (EGL, or SDL for a window). Owns the context: not
// copyable, so no copy can destroy it a second time.
class ContextBackend {
public:
    ContextBackend() = default;
    ContextBackend(const ContextBackend&) = delete;
    ContextBackend& operator=(const ContextBackend&) = delete;
    virtual ~ContextBackend() = default;
    virtual bool makeCurrent() = 0;
    virtual void releaseCurrent() = 0;
    virtual void* procAddress(const char* name) = 0;
    // The on-screen window whose objects this context shares; null offscreen.
    virtual const void* window() const { return nullptr; }
};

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

// Around the platform's use of a GL context of its own: the thread's current EAGLContext is
// released first (the GL dispatch refuses a context of one API, GLX, while one of another, EGL,
// is current) and made current again after; the EAGLContext stays the current one throughout.
void releaseCurrentContextForPlatform();
bool reinstateCurrentContext();

// Reads the renderbuffer `renderbuffer` of `context`, which is current, into `frame` (RGBA rows,
// top row first) through the context's read framebuffer; every binding it touches is restored.
bool readRenderbuffer(EAGLContext& context, GLuint renderbuffer, CAEAGLFrame& frame);

// The major GL version of the current context (2 or 3), from GL_VERSION.
int currentGLMajorVersion();
bool currentContextHasExtension(const char* name);

} // namespace quillmere::platform

#endif
