// SPDX-License-Identifier: MIT
// WebGL 1 contexts through Emscripten's html5 API: the window's on the page's canvas, and
// offscreen ones on canvases of their own.
#include "WebBackend.h"

#include <emscripten.h>
#include <string>

namespace quillmere::platform::web {
namespace {

// A canvas element for one offscreen context, hidden from the page's layout (it must be in the
// document for the html5 API to find it by its id). False where there is no document.
// clang-format off
EM_JS(int, appendHiddenCanvas, (const char* id), {
    if (typeof document === "undefined" || !document.body)
        return 0;
    var canvas = document.createElement("canvas");
    canvas.id = UTF8ToString(id);
    canvas.width = 1;
    canvas.height = 1;
    canvas.style.display = "none";
    document.body.appendChild(canvas);
    return 1;
});

EM_JS(void, removeCanvas, (const char* id), {
    var canvas = document.getElementById(UTF8ToString(id));
    if (canvas)
        canvas.remove();
});
// clang-format on

// WebGL 1, the version OpenGL ES 2.0 maps onto, with every extension the browser has turned on
// (Emscripten's GL asks for each), and no buffers the platform does not draw into: layers draw
// into framebuffer objects of their own.
EMSCRIPTEN_WEBGL_CONTEXT_HANDLE createWebGL1(const char* selector, bool opaque) {
    EmscriptenWebGLContextAttributes attributes;
    emscripten_webgl_init_context_attributes(&attributes);
    attributes.alpha = opaque ? EM_FALSE : EM_TRUE;
    attributes.depth = EM_FALSE;
    attributes.stencil = EM_FALSE;
    attributes.antialias = EM_FALSE;
    attributes.preserveDrawingBuffer = EM_FALSE;
    attributes.majorVersion = 1;
    attributes.minorVersion = 0;
    attributes.enableExtensionsByDefault = EM_TRUE;
    return emscripten_webgl_create_context(selector, &attributes);
}

} // namespace

std::shared_ptr<CanvasContext> CanvasContext::onElement(const char* selector, bool opaque) {
    const EMSCRIPTEN_WEBGL_CONTEXT_HANDLE handle = createWebGL1(selector, opaque);
    if (handle <= 0)
        return nullptr;
    return std::shared_ptr<CanvasContext>(new CanvasContext(handle, std::string()));
}

std::shared_ptr<CanvasContext> CanvasContext::offscreen() {
    static int made = 0;
    const std::string id = "quillmere-offscreen-" + std::to_string(++made);
    if (appendHiddenCanvas(id.c_str()) == 0) {
        platformServices().log("WebGL: no document to make an offscreen canvas in");
        return nullptr;
    }
    const EMSCRIPTEN_WEBGL_CONTEXT_HANDLE handle = createWebGL1(("#" + id).c_str(), false);
    if (handle <= 0) {
        removeCanvas(id.c_str());
        platformServices().log("WebGL: the browser gives no WebGL 1 context (error %d)",
                               static_cast<int>(handle));
        return nullptr;
    }
    return std::shared_ptr<CanvasContext>(new CanvasContext(handle, id));
}

CanvasContext::~CanvasContext() {
    if (emscripten_webgl_get_current_context() == handle_)
        emscripten_webgl_make_context_current(0);
    emscripten_webgl_destroy_context(handle_);
    if (!ownCanvas_.empty())
        removeCanvas(ownCanvas_.c_str());
}

bool CanvasContext::makeCurrent() const {
    return emscripten_webgl_make_context_current(handle_) == EMSCRIPTEN_RESULT_SUCCESS;
}

bool WebContext::makeCurrent() {
    const std::shared_ptr<CanvasContext> gl = gl_.lock();
    return gl && gl->makeCurrent();
}

void WebContext::releaseCurrent() {
    emscripten_webgl_make_context_current(0);
}

void* WebContext::procAddress(const char* name) {
    return backend::offscreenProcAddress(name);
}

const WindowBackend* WebContext::window() const {
    return gl_.expired() ? nullptr : window_;
}

} // namespace quillmere::platform::web

namespace quillmere::platform::backend {

std::unique_ptr<ContextBackend> makeOffscreenContext() {
    std::shared_ptr<web::CanvasContext> gl = web::CanvasContext::offscreen();
    if (!gl)
        return nullptr;
    return std::make_unique<web::WebContext>(std::move(gl));
}

// Emscripten's GL has one table of entry points for every context.
void* offscreenProcAddress(const char* name) {
    return emscripten_webgl_get_proc_address(name);
}

} // namespace quillmere::platform::backend
