// SPDX-License-Identifier: MIT
// Offscreen contexts: surfaceless EGL on Mesa. No display server is needed; contexts draw into
// framebuffer objects only.
#include "platform/backend/Backend.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <memory>
#include <mutex>

namespace quillmere::platform {
namespace {

// The process's one surfaceless EGL display, initialised on first use and kept for the
// process: terminating it while another thread might still use a context is not worth the
// memory it returns at exit.
struct EglDisplay {
    // Stays EGL_NO_DISPLAY if a step of the setup fails; makeOffscreenContext() tests this field
    // alone.
    EGLDisplay display = EGL_NO_DISPLAY;
    bool noConfigContext = false;
    // Filled in only when `noConfigContext` is false.
    EGLConfig config = nullptr;
};

EGLDisplay openSurfacelessDisplay() {
    // Asked without a display, EGL lists its client extensions, which tell whether the surfaceless
    // platform exists before one is opened.
    const char* clientExtensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
        eglGetProcAddress("eglGetPlatformDisplayEXT"));
    // Both are tested because eglGetProcAddress may return a non-null pointer for a function that
    // is not supported; the extension list is what decides.
    if (!extensionListHas(clientExtensions, "EGL_MESA_platform_surfaceless") ||
        getPlatformDisplay == nullptr) {
        platformServices().log("EGL: the surfaceless platform is not available");
        return EGL_NO_DISPLAY;
    }
    EGLDisplay display =
        getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    EGLint major = 0;
    EGLint minor = 0;
    if (display == EGL_NO_DISPLAY || eglInitialize(display, &major, &minor) != EGL_TRUE) {
        platformServices().log("EGL: cannot initialise the surfaceless display (error 0x%x)",
                               eglGetError());
        return EGL_NO_DISPLAY;
    }
    return display;
}

// How contexts are made on `display`: without a configuration where the display allows it.
bool chooseContextConfig(EGLDisplay display, EglDisplay& result) {
    const char* extensions = eglQueryString(display, EGL_EXTENSIONS);
    if (!extensionListHas(extensions, "EGL_KHR_surfaceless_context")) {
        platformServices().log("EGL: surfaceless contexts are not supported");
        return false;
    }
    result.noConfigContext = extensionListHas(extensions, "EGL_KHR_no_config_context");
    if (result.noConfigContext)
        return true;
    const EGLint attributes[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT, EGL_NONE};
    EGLint count = 0;
    // One configuration is enough, so the first match is taken. The call can succeed with no match
    // at all, hence the test of `count`.
    if (eglChooseConfig(display, attributes, &result.config, 1, &count) != EGL_TRUE || count < 1) {
        platformServices().log("EGL: no configuration for OpenGL ES 2.0");
        return false;
    }
    return true;
}

// Threads that arrive together wait for a single setup. A failure is remembered as well: later
// calls get the same result without a display, and nothing is tried or logged again.
const EglDisplay& eglDisplay() {
    static EglDisplay result;
    static std::once_flag once;
    std::call_once(once, [] {
        EGLDisplay display = openSurfacelessDisplay();
        // The display is published last, once it is settled how contexts are made on it.
        if (display != EGL_NO_DISPLAY && chooseContextConfig(display, result))
            result.display = display;
    });
    return result;
}

class SurfacelessContext final : public ContextBackend {
public:
    SurfacelessContext(EGLDisplay display, EGLContext context)
        : display_(display), context_(context) {}
    // EGL puts off destroying a context that is still current on a thread until it is released
    // there.
    ~SurfacelessContext() override { eglDestroyContext(display_, context_); }
    bool makeCurrent() override {
        // Binding without surfaces relies on EGL_KHR_surfaceless_context, which
        // chooseContextConfig() insists on.
        return eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_) == EGL_TRUE;
    }
    void releaseCurrent() override {
        eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    }
    void* procAddress(const char* name) override { return backend::offscreenProcAddress(name); }

private:
    EGLDisplay display_;
    EGLContext context_;
};

} // namespace

namespace backend {

std::unique_ptr<ContextBackend> makeOffscreenContext() {
    const EglDisplay& egl = eglDisplay();
    if (egl.display == EGL_NO_DISPLAY)
        return nullptr;
    // EGL keeps the bound API per thread, so it is bound for each context made and not once in
    // eglDisplay().
    if (eglBindAPI(EGL_OPENGL_ES_API) != EGL_TRUE) {
        platformServices().log("EGL: OpenGL ES is not available (error 0x%x)", eglGetError());
        return nullptr;
    }
    const EGLint attributes[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
    // With EGL_NO_CONTEXT as the share context, contexts made here share no GL objects with one
    // another.
    EGLContext context =
        eglCreateContext(egl.display, egl.noConfigContext ? EGL_NO_CONFIG_KHR : egl.config,
                         EGL_NO_CONTEXT, attributes);
    if (context == EGL_NO_CONTEXT) {
        platformServices().log("EGL: cannot create an OpenGL ES 2.0 context (error 0x%x)",
                               eglGetError());
        return nullptr;
    }
    return std::make_unique<SurfacelessContext>(egl.display, context);
}

void* offscreenProcAddress(const char* name) {
    return reinterpret_cast<void*>(eglGetProcAddress(name));
}

} // namespace backend
} // namespace quillmere::platform
