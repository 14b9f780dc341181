// SPDX-License-Identifier: MIT
// The SDL2 window backend, inside its shared object: an SDL window with its events
// (SdlWindow.cpp), the contexts made for it (SdlContext.cpp), the presenter context that copies
// layers' frames to it (SdlPresenter.cpp), and the entry point that opens windows
// (SdlWindowSystem.cpp).
#ifndef QUILLMERE_PLATFORM_BACKEND_SDL_SDLBACKEND_H
#define QUILLMERE_PLATFORM_BACKEND_SDL_SDLBACKEND_H

#include "platform/backend/Backend.h"
#include "platform/backend/WindowSystemModule.h"

#include <GLES2/gl2.h>
#include <SDL.h>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace quillmere::platform::sdl {

// What the platform library lent the backend when it loaded it.
const PlatformServices& services();

// The display a window can be shown on, and the SDL video driver for it (SdlDisplays.cpp).
DisplayFound findDisplay();

// Under X11, notes the window's X id, so its being destroyed by another client closes it
// instead of ending the process on the X errors that follow. Returns the id, or 0 elsewhere.
unsigned long watchX11Window(SDL_Window* window);
// True once the X window `window` (from watchX11Window; 0: none) is gone: destroyed, as
// `event` (any event SDL gave, or null) tells, or refused by the X server.
bool x11WindowLost(unsigned long window, const SDL_Event* event);

// True once the connection to the X server SDL draws through has broken (the server ended);
// Xlib fails every request on it from then on (SdlX11Loss.cpp).
bool x11DisplayLost();
// Whether the X server still answers, asked with a round trip on that connection. Mesa's swap
// to a window on a connection that has broken spins for many seconds and may crash, so a swap
// is made only just after the server has answered.
bool x11DisplayAnswers();
// The Wayland display (wl_display) of `window`, or null elsewhere; true once the connection to
// that compositor has failed (SdlWaylandLoss.cpp).
void* waylandDisplayOf(SDL_Window* window);
bool waylandDisplayLost(void* display);
// What the X server tells of the desktop `window` (an SDL window under X11) is on
// (SdlX11Desktop.cpp). Elsewhere: a window manager, and no keys held.
// Whether a window manager runs there: without one, a window asking for full screen keeps its
// own size while SDL takes it to be the display's.
bool x11WindowManagerRuns(SDL_Window* window);
// Whether `key` is held down on the keyboard now.
bool x11KeyHeld(SDL_Window* window, WindowKey key);

// The SDL window, shared with the contexts made for it, which must not touch it once it is
// gone. Destroys the window with the last owner.
class WindowHandle {
public:
    explicit WindowHandle(SDL_Window* window)
        : window_(window), x11Window_(watchX11Window(window)),
          waylandDisplay_(waylandDisplayOf(window)) {}
    // A window whose display has gone is let go of as it is: there is nothing left to release
    // on that display, and SDL's calls to it would reach a broken connection.
    ~WindowHandle() {
        if (!displayLost())
            SDL_DestroyWindow(window_);
    }
    WindowHandle(const WindowHandle&) = delete;
    WindowHandle& operator=(const WindowHandle&) = delete;
    SDL_Window* get() const { return window_; }
    // The X id of the window under X11, else 0.
    unsigned long x11Window() const { return x11Window_; }
    // True once another client has destroyed the window, or its display is lost: nothing may
    // be drawn to it, and no context made current on it.
    bool lost() const { return x11WindowLost(x11Window_, nullptr) || displayLost(); }
    // True once the display server the window is on has gone.
    bool displayLost() const {
        return (x11Window_ != 0 && x11DisplayLost()) || waylandDisplayLost(waylandDisplay_);
    }

private:
    SDL_Window* window_;
    unsigned long x11Window_; // 0 when not under X11
    void* waylandDisplay_;    // null when not under Wayland
};

// The EGL display of the context current now (SDL's contexts are EGL's), or null.
void* currentEglDisplay();

class SdlContext final : public ContextBackend {
public:
    // `display`: the EGL display `context` was made on.
    SdlContext(std::shared_ptr<WindowHandle> window, SDL_GLContext context, void* display,
               const WindowBackend* owner)
        : window_(std::move(window)), context_(context), display_(display), owner_(owner) {}
    ~SdlContext() override;
    bool makeCurrent() override;
    void releaseCurrent() override;
    void* procAddress(const char* name) override;
    const WindowBackend* window() const override;

private:
    std::weak_ptr<WindowHandle> window_;
    SDL_GLContext context_;
    void* display_;
    const WindowBackend* owner_;
    // Current on no surface, its window gone: released through EGL, not SDL.
    bool surfaceless_ = false;
};

// The window's own context, which copies frames of the window's other contexts to the window:
// a framebuffer blit where the context offers one (OpenGL ES 3.0, or the NV or ANGLE extension
// on 2.0), else a textured full-window copy.
class SdlPresenter {
public:
    // The presenter context of `window`, current on return; null (with a log line) when the
    // window has no OpenGL ES 2.0.
    static std::unique_ptr<SdlPresenter> create(SDL_Window* window);
    ~SdlPresenter();
    SdlPresenter(const SdlPresenter&) = delete;
    SdlPresenter& operator=(const SdlPresenter&) = delete;

    SDL_GLContext context() const { return context_; }
    // Copies `image` over the whole drawable of `drawable` pixels. The presenter context is
    // current, and `image` one of its shared objects. False when nothing could be copied.
    bool copy(const RenderbufferImage& image, WindowSize drawable);

    void setPresentsByTexturedCopy(bool textured) { forceTexturedCopy_ = textured; }
    bool presentsByBlit() const { return blit_ != nullptr && !forceTexturedCopy_; }

private:
    using BlitFramebuffer = void (*)(GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLint,
                                     GLbitfield, GLenum);

    explicit SdlPresenter(SDL_GLContext context) : context_(context) {}
    void findBlit();
    void blitToWindow(const RenderbufferImage& image, WindowSize drawable);
    bool buildTexturedCopy();
    bool linkCopyProgram();
    void makeQuadAndTexture();
    void drawTexturedCopy(const RenderbufferImage& image, WindowSize drawable);

    SDL_GLContext context_;
    BlitFramebuffer blit_ = nullptr;
    bool forceTexturedCopy_ = false;
    // Objects of the presenter context.
    GLuint framebuffer_ = 0;
    GLuint texture_ = 0;
    GLint textureWidth_ = 0;
    GLint textureHeight_ = 0;
    GLenum textureFormat_ = 0;
    GLuint program_ = 0;
    GLuint quad_ = 0;
};

class SdlWindow final : public WindowBackend {
public:
    SdlWindow(std::shared_ptr<WindowHandle> window, std::unique_ptr<SdlPresenter> presenter);

    WindowSize size() const override;
    WindowSize drawableSize() const override;
    double refreshRate() const override;
    void requestSize(int width, int height) override;
    void hide() override;
    void setTitle(const std::string& title) override;
    void setFullscreen(bool fullscreen) override;
    bool isFullscreen() const override;
    void processEvents(const std::function<void(WindowEvent)>& handle) override;
    std::unique_ptr<ContextBackend> makeContext() override;
    bool present(ContextBackend& context, const RenderbufferImage& image) override;
    void setPresentsByTexturedCopy(bool textured) override;
    bool presentsByBlit() const override;
    std::uint64_t nativeWindow() const override;

private:
    // Destroyed in reverse: the presenter context goes before the window.
    std::shared_ptr<WindowHandle> window_;
    std::unique_ptr<SdlPresenter> presenter_;
    bool toldLost_ = false;
    // The key events SDL gives, as the window hands them on: a key held down when the window
    // opened counts from its next press.
    std::optional<WindowEvent> keyEvent(const SDL_KeyboardEvent& key);
    std::uint32_t heldSinceOpening_ = 0; // a bit per WindowKey
    // Without a window manager the window fills the screen itself: borderless, at the display's
    // bounds, back to `windowed_` after.
    bool fillsScreenItself_ = false;
    bool fillingScreen_ = false;
    SDL_Rect windowed_{};
};

} // namespace quillmere::platform::sdl

#endif
