// SPDX-License-Identifier: MIT
// WebGL contexts through Emscripten's html5 API: the window's on the page's canvas, and
// offscreen ones on canvases of their own.
#include "WebBackend.h"

#include <emscripten.h>
#include <string>
#include <string_view>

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

// WebGL 2 where the browser has it, else WebGL 1, the version OpenGL ES 2.0 maps onto: WebGL 2
// runs every OpenGL ES 2.0 call as well, and has 8-bit renderbuffers and blits. With no buffers
// the platform does not draw into: layers draw into framebuffer objects of their own.
EMSCRIPTEN_WEBGL_CONTEXT_HANDLE createWebGL(const char* selector, bool opaque, int& version) {
    EmscriptenWebGLContextAttributes attributes;
    emscripten_webgl_init_context_attributes(&attributes);
    attributes.alpha = opaque ? EM_FALSE : EM_TRUE;
    attributes.depth = EM_FALSE;
    attributes.stencil = EM_FALSE;
    attributes.antialias = EM_FALSE;
    attributes.preserveDrawingBuffer = EM_FALSE;
    // Each extension is turned on when first asked for (WebContext::enableExtension): turning
    // on all 25 to 30 the browser lists takes it 40 to 80 ms, and the scene needs at most two.
    attributes.enableExtensionsByDefault = EM_FALSE;
    EMSCRIPTEN_WEBGL_CONTEXT_HANDLE handle = 0;
    for (version = 2; version >= 1; --version) {
        attributes.majorVersion = version;
        handle = emscripten_webgl_create_context(selector, &attributes);
        if (handle > 0)
            break;
    }
    if (handle <= 0) {
        version = 0;
        return handle;
    }
    // Vertex arrays, which every caller of the module's kind uses, are there from the start, as
    // EAGLGetProcAddress hands out their entry points: WebGL 1 has them as an extension, whose
    // entry points Emscripten's GL looks up as it turns it on (in the current context).
    if (version == 1) {
        const EMSCRIPTEN_WEBGL_CONTEXT_HANDLE current = emscripten_webgl_get_current_context();
        emscripten_webgl_make_context_current(handle);
        emscripten_webgl_enable_extension(handle, "OES_vertex_array_object");
        emscripten_webgl_make_context_current(current);
    }
    return handle;
}

} // namespace

std::shared_ptr<CanvasContext> CanvasContext::onElement(const char* selector, bool opaque) {
    int version = 0;
    const EMSCRIPTEN_WEBGL_CONTEXT_HANDLE handle = createWebGL(selector, opaque, version);
    if (handle <= 0)
        return nullptr;
    return std::shared_ptr<CanvasContext>(new CanvasContext(handle, version, std::string()));
}

std::shared_ptr<CanvasContext> CanvasContext::offscreen() {
    static int made = 0;
    const std::string id = "quillmere-offscreen-" + std::to_string(++made);
    if (appendHiddenCanvas(id.c_str()) == 0) {
        platformServices().log("WebGL: no document to make an offscreen canvas in");
        return nullptr;
    }
    int version = 0;
    const EMSCRIPTEN_WEBGL_CONTEXT_HANDLE handle = createWebGL(("#" + id).c_str(), false, version);
    if (handle <= 0) {
        removeCanvas(id.c_str());
        platformServices().log("WebGL: the browser gives no WebGL context (error %d)",
                               static_cast<int>(handle));
        return nullptr;
    }
    return std::shared_ptr<CanvasContext>(new CanvasContext(handle, version, id));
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

// WebGL lists every extension the browser has; one is used only once turned on. Half-float
// renderbuffers are refused (as an unknown format) unless half-float textures are on too.
bool WebContext::enableExtension(const char* extension) {
    const std::shared_ptr<CanvasContext> gl = gl_.lock();
    if (!gl)
        return false;
    if (std::string_view(extension) == "GL_EXT_color_buffer_half_float" &&
        emscripten_webgl_enable_extension(gl->handle(), "OES_texture_half_float") != EM_TRUE)
        return false;
    return emscripten_webgl_enable_extension(gl->handle(), extension) == EM_TRUE;
}

// Emscripten's GL runs the OpenGL ES 2.0 extension's calls (glGenVertexArraysOES, ...) on WebGL
// 2's own, which WebGL 2 no longer lists as an extension.
bool WebContext::hasAsCore(std::string_view extension) const {
    const std::shared_ptr<CanvasContext> gl = gl_.lock();
    return gl && gl->webGLVersion() >= 2 && extension == "GL_OES_vertex_array_object";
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
