// SPDX-License-Identifier: MIT
// The browser backend: WebGL contexts of Emscripten's GL, WebGL 2 where the browser has it, else
// WebGL 1 (WebContext.cpp), the page's canvas as the one window with the presenter that copies
// frames onto it (WebWindow.cpp, WebPresenter.cpp), and the process: the console, the page's
// files and its animation frames (WebProcess.cpp).
//
// WebGL gives a canvas one context, and contexts never share objects. So the window's contexts
// are all that one context of the page's canvas: whatever one of them builds the others see, and
// presenting draws in the very context that rendered, saving and restoring every piece of GL
// state it touches. An offscreen context is a WebGL context of a canvas of its own that the page
// never shows.
#ifndef QUILLMERE_PLATFORM_BACKEND_WEB_WEBBACKEND_H
#define QUILLMERE_PLATFORM_BACKEND_WEB_WEBBACKEND_H

#include "platform/backend/Backend.h"

#include <GLES2/gl2.h>
#include <emscripten/html5_webgl.h>
#include <memory>
#include <string>
#include <string_view>

namespace quillmere::platform::web {

// The page's canvas, where the window shows (its element id is "canvas", as Emscripten pages
// have it).
inline constexpr const char* kPageCanvas = "#canvas";

// One WebGL context of Emscripten's GL on the canvas element `selector` (WebGL 2 where the
// browser offers it, else WebGL 1); destroyed with the last owner (and, for a canvas the backend
// made, the canvas with it).
class CanvasContext {
public:
    // A context over the page's element `selector`, or null when the browser gives none.
    static std::shared_ptr<CanvasContext> onElement(const char* selector, bool opaque);
    // A context over a canvas of its own, kept out of the page's layout, or null.
    static std::shared_ptr<CanvasContext> offscreen();
    ~CanvasContext();
    CanvasContext(const CanvasContext&) = delete;
    CanvasContext& operator=(const CanvasContext&) = delete;

    EMSCRIPTEN_WEBGL_CONTEXT_HANDLE handle() const { return handle_; }
    // 2 or 1.
    int webGLVersion() const { return webGLVersion_; }
    bool makeCurrent() const;

private:
    CanvasContext(EMSCRIPTEN_WEBGL_CONTEXT_HANDLE handle, int webGLVersion, std::string ownCanvas)
        : handle_(handle), webGLVersion_(webGLVersion), ownCanvas_(std::move(ownCanvas)) {}
    EMSCRIPTEN_WEBGL_CONTEXT_HANDLE handle_;
    int webGLVersion_;
    // The id of the canvas element the backend made for this context ("" for the page's).
    std::string ownCanvas_;
};

// An EAGLContext's backend: an offscreen context owns its canvas context; a context made for the
// window holds the window's, which it shares.
class WebContext final : public ContextBackend {
public:
    explicit WebContext(std::shared_ptr<CanvasContext> own) : own_(own), gl_(std::move(own)) {}
    WebContext(std::weak_ptr<CanvasContext> windowContext, const WindowBackend* window)
        : gl_(std::move(windowContext)), window_(window) {}
    bool makeCurrent() override;
    void releaseCurrent() override;
    void* procAddress(const char* name) override;
    bool enableExtension(const char* extension) override;
    bool hasAsCore(std::string_view extension) const override;
    const WindowBackend* window() const override;

private:
    std::shared_ptr<CanvasContext> own_;
    std::weak_ptr<CanvasContext> gl_;
    const WindowBackend* window_ = nullptr;
};

// Draws a renderbuffer of the window's context over the canvas's drawing buffer: one blit on
// WebGL 2; on WebGL 1, which has no blit, a copy into a texture drawn as one quad.
class WebPresenter {
public:
    explicit WebPresenter(bool blits) : blits_(blits) {}
    // Deletes the presenter's objects: the window's context must be current.
    ~WebPresenter();
    WebPresenter(const WebPresenter&) = delete;
    WebPresenter& operator=(const WebPresenter&) = delete;
    // Copies `image` over the whole drawing buffer of `drawable` pixels, in the current context
    // (the window's), whose GL state is as it was afterwards. False when nothing was drawn.
    bool copy(const RenderbufferImage& image, WindowSize drawable);
    bool blits() const { return blits_; }

private:
    // Attaches `image` to the presenter's framebuffer, bound to `target`; whether it is complete.
    bool attach(GLenum target, const RenderbufferImage& image);
    void blit(const RenderbufferImage& image, WindowSize drawable);
    bool copyByQuad(const RenderbufferImage& image, WindowSize drawable);
    bool build();
    void drawQuad(const RenderbufferImage& image, WindowSize drawable);

    bool blits_;
    bool failed_ = false;
    bool vertexArrays_ = false;
    // The renderbuffer storage last checked for completeness, and what the check gave.
    RenderbufferImage checked_;
    bool checkedComplete_ = false;
    GLuint framebuffer_ = 0;
    GLuint texture_ = 0;
    GLint textureWidth_ = 0;
    GLint textureHeight_ = 0;
    GLuint program_ = 0;
    GLuint quad_ = 0;
    GLuint vertexArray_ = 0;
};

} // namespace quillmere::platform::web

#endif
