// SPDX-License-Identifier: MIT
// Contexts made for an SDL window: they share the window's presenter context's objects and are
// made current on that window. Once the window is gone (closed, or destroyed by another client)
// a context is made current on no surface (EGL_KHR_surfaceless_context), so that whatever owns
// objects of it can still delete them.
#include "SdlBackend.h"

#include <EGL/egl.h>

namespace quillmere::platform::sdl {
namespace {

// Every video driver the backend starts makes its contexts with EGL (under X11 too: see
// startVideo), so an SDL_GLContext is an EGLContext. SDL itself makes a context current on no
// surface only under some drivers (under Wayland, SDL_GL_MakeCurrent(nullptr, context) makes
// none current and says it did), so that is asked of EGL directly, through SDL's EGL library.
struct EglCalls {
    PFNEGLGETCURRENTDISPLAYPROC getCurrentDisplay = nullptr;
    PFNEGLMAKECURRENTPROC makeCurrent = nullptr;
};

const EglCalls& egl() {
    static const EglCalls calls{
        reinterpret_cast<PFNEGLGETCURRENTDISPLAYPROC>(
            SDL_GL_GetProcAddress("eglGetCurrentDisplay")),
        reinterpret_cast<PFNEGLMAKECURRENTPROC>(SDL_GL_GetProcAddress("eglMakeCurrent"))};
    return calls;
}

} // namespace

void* currentEglDisplay() {
    return egl().getCurrentDisplay != nullptr ? egl().getCurrentDisplay() : nullptr;
}

SdlContext::~SdlContext() {
    if (surfaceless_)
        releaseCurrent();
    SDL_GL_DeleteContext(context_);
}

bool SdlContext::makeCurrent() {
    auto window = window_.lock();
    if (window && !window->lost()) {
        surfaceless_ = false;
        return SDL_GL_MakeCurrent(window->get(), context_) == 0;
    }
    // SDL is left with none current, so that its own next call is never taken for a repeat.
    SDL_GL_MakeCurrent(nullptr, nullptr);
    surfaceless_ =
        display_ != nullptr && egl().makeCurrent != nullptr &&
        egl().makeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_) == EGL_TRUE;
    return surfaceless_;
}

void SdlContext::releaseCurrent() {
    if (surfaceless_) {
        egl().makeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        surfaceless_ = false;
        return;
    }
    auto window = window_.lock();
    SDL_GL_MakeCurrent(window ? window->get() : nullptr, nullptr);
}

void* SdlContext::procAddress(const char* name) {
    return SDL_GL_GetProcAddress(name);
}

const WindowBackend* SdlContext::window() const {
    return window_.expired() ? nullptr : owner_;
}

} // namespace quillmere::platform::sdl
