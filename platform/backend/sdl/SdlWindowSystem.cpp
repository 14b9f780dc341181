// SPDX-License-Identifier: MIT
// The backend's entry point and the opening of a window: SDL's video, the GL attributes of the
// presenter context, the window, and its presenter.
#include "SdlBackend.h"

namespace quillmere::platform::sdl {
namespace {

const PlatformServices* gServices = nullptr;

// SDL's video and its GL library stay up from the first on-screen window to the end of the
// process: contexts may outlive their window, and a GL driver unloaded and loaded again for each
// window costs time and leaves its allocations unaccounted for. They start on the display found
// for the first window, with its one driver: SDL falls back to no other (its offscreen driver
// would "open" windows nobody sees).
bool startVideo() {
    static bool started = false;
    if (started)
        return true;
    const DisplayFound display = findDisplay();
    if (!display.reachable) {
        services().log("UIWindow: no display for a window: %s", display.reason.c_str());
        return false;
    }
    SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, display.windowSystem.c_str(), SDL_HINT_OVERRIDE);
    // On Wayland, SDL 2.26 with libdecor crashes on a frame event that libdecor hands it for a
    // window already destroyed, once windows have come and gone: without libdecor SDL makes
    // plain xdg-shell windows, decorated by the compositor where it offers xdg-decoration.
    // SDL_VIDEO_WAYLAND_ALLOW_LIBDECOR in the environment still decides.
    SDL_SetHint(SDL_HINT_VIDEO_WAYLAND_ALLOW_LIBDECOR, "0");
    // Contexts through EGL under X11 too, as under Wayland and KMS, rather than GLX: a context
    // whose window is gone can then still be made current, on no surface, to delete its objects
    // (SdlContext.cpp relies on every context being EGL's).
    SDL_SetHintWithPriority(SDL_HINT_VIDEO_X11_FORCE_EGL, "1", SDL_HINT_OVERRIDE);
    // A press of the pointer that comes with the window's taking the keyboard (a click into it,
    // or one its events are taken with) is a press all the same: a drag begun so turns at once,
    // where SDL would drop its press and with it the drag.
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        services().log("UIWindow: no window on the %s: %s", display.name.c_str(), SDL_GetError());
        return false;
    }
    if (SDL_GL_LoadLibrary(nullptr) != 0) {
        services().log("UIWindow: no OpenGL ES library for a window: %s", SDL_GetError());
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return false;
    }
    started = true;
    return true;
}

// OpenGL ES 2.0, double-buffered RGB8 without depth: the presenter only copies frames.
void setPresenterAttributes() {
    SDL_GL_ResetAttributes();
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 0);
}

Uint32 windowFlags(const WindowRequest& request) {
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN;
    if (request.resizable)
        flags |= SDL_WINDOW_RESIZABLE;
    if (request.highDPI)
        flags |= SDL_WINDOW_ALLOW_HIGHDPI;
    // Full screen comes after the window opens (SdlWindow::setFullscreen), since without a
    // window manager a window made full screen is not.
    return flags;
}

class SdlWindowSystem final : public WindowSystem {
public:
    DisplayFound findDisplay() const override { return sdl::findDisplay(); }

    std::unique_ptr<WindowBackend> openWindow(const WindowRequest& request) const override {
        // SDL makes GL contexts current while it starts and while it opens the window; none of
        // them stays current, however this ends.
        struct NoneCurrent {
            ~NoneCurrent() { SDL_GL_MakeCurrent(nullptr, nullptr); }
        } noneCurrent;
        if (!startVideo())
            return nullptr;
        setPresenterAttributes();
        SDL_Window* window = SDL_CreateWindow(request.title.c_str(), SDL_WINDOWPOS_UNDEFINED,
                                              SDL_WINDOWPOS_UNDEFINED, request.width,
                                              request.height, windowFlags(request));
        if (window == nullptr) {
            services().log("UIWindow: cannot open a window: %s", SDL_GetError());
            return nullptr;
        }
        auto handle = std::make_shared<WindowHandle>(window);
        auto presenter = SdlPresenter::create(window);
        if (!presenter)
            return nullptr;
        auto opened = std::make_unique<SdlWindow>(std::move(handle), std::move(presenter));
        if (request.fullscreen)
            opened->setFullscreen(true);
        return opened;
    }
};

} // namespace

const PlatformServices& services() {
    return *gServices;
}

} // namespace quillmere::platform::sdl

extern "C" __attribute__((visibility("default"))) const quillmere::platform::WindowSystem*
quillmerePlatformWindowSystem(int interface,
                              const quillmere::platform::PlatformServices* services) {
    if (interface != quillmere::platform::kWindowSystemInterface || services == nullptr)
        return nullptr;
    quillmere::platform::sdl::gServices = services;
    static const quillmere::platform::sdl::SdlWindowSystem system;
    return &system;
}
