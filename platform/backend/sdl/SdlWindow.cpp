// SPDX-License-Identifier: MIT
// An SDL window: its geometry, its events, and presenting to it through its presenter context.
#include "SdlBackend.h"

#include <SDL_syswm.h>
#include <algorithm>
#include <optional>
#include <string_view>

namespace quillmere::platform::sdl {
namespace {

constexpr WindowKey kKeys[] = {WindowKey::Escape,     WindowKey::Space, WindowKey::LeftArrow,
                               WindowKey::RightArrow, WindowKey::F,     WindowKey::F11,
                               WindowKey::S,          WindowKey::H,     WindowKey::QuestionMark};

std::uint32_t bit(WindowKey key) {
    return std::uint32_t{1} << static_cast<unsigned>(key);
}

// The key a window hands on that `sym` is, if any ("?" comes as the text it types).
std::optional<WindowKey> keyFor(SDL_Keycode sym) {
    switch (sym) {
    case SDLK_ESCAPE:
        return WindowKey::Escape;
    case SDLK_SPACE:
        return WindowKey::Space;
    case SDLK_LEFT:
        return WindowKey::LeftArrow;
    case SDLK_RIGHT:
        return WindowKey::RightArrow;
    case SDLK_f:
        return WindowKey::F;
    case SDLK_F11:
        return WindowKey::F11;
    case SDLK_s:
        return WindowKey::S;
    case SDLK_h:
        return WindowKey::H;
    default:
        return std::nullopt;
    }
}

// The pointer's events: the left button (or a finger, which SDL hands on as it) pressed, moved
// while pressed, and let go.
std::optional<WindowEvent> pointerEventFor(const SDL_Event& event, Uint32 windowID) {
    using Type = WindowInput::Type;
    if ((event.type == SDL_MOUSEBUTTONDOWN || event.type == SDL_MOUSEBUTTONUP) &&
        event.button.windowID == windowID && event.button.button == SDL_BUTTON_LEFT) {
        return WindowInput::pointer(event.type == SDL_MOUSEBUTTONDOWN ? Type::PointerPressed
                                                                      : Type::PointerReleased,
                                    event.button.x, event.button.y);
    }
    if (event.type == SDL_MOUSEMOTION && event.motion.windowID == windowID &&
        (event.motion.state & SDL_BUTTON_LMASK) != 0) {
        return WindowInput::pointer(Type::PointerMoved, event.motion.x, event.motion.y);
    }
    return std::nullopt;
}

// What `event` means for the window `windowID`, if anything, but for its keys.
std::optional<WindowEvent> eventFor(const SDL_Event& event, Uint32 windowID) {
    if (event.type == SDL_QUIT)
        return WindowEvent::CloseRequested;
    if (event.type == SDL_TEXTINPUT && event.text.windowID == windowID &&
        std::string_view(event.text.text) == "?")
        return WindowInput::press(WindowKey::QuestionMark);
    if (event.type == SDL_WINDOWEVENT && event.window.windowID == windowID) {
        if (event.window.event == SDL_WINDOWEVENT_CLOSE)
            return WindowEvent::CloseRequested;
        if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
            return WindowEvent::Resized;
    }
    return pointerEventFor(event, windowID);
}

} // namespace

SdlWindow::SdlWindow(std::shared_ptr<WindowHandle> window, std::unique_ptr<SdlPresenter> presenter)
    : window_(std::move(window)), presenter_(std::move(presenter)) {
    SDL_Window* shown = window_->get();
    fillsScreenItself_ = !x11WindowManagerRuns(shown);
    // A key held as the window opens (stuck, or pressed as the program started) repeats as if
    // pressed now: it counts once it has been let go.
    for (WindowKey key : kKeys) {
        if (x11KeyHeld(shown, key))
            heldSinceOpening_ |= bit(key);
    }
}

std::optional<WindowEvent> SdlWindow::keyEvent(const SDL_KeyboardEvent& key) {
    const std::optional<WindowKey> ours = keyFor(key.keysym.sym);
    if (!ours || key.windowID != SDL_GetWindowID(window_->get()))
        return std::nullopt;
    if (key.type == SDL_KEYUP) {
        heldSinceOpening_ &= ~bit(*ours);
        return std::nullopt;
    }
    // With Ctrl, Alt or the system's key a key is another program's shortcut.
    if ((heldSinceOpening_ & bit(*ours)) != 0 ||
        (key.keysym.mod & (KMOD_CTRL | KMOD_ALT | KMOD_GUI)))
        return std::nullopt;
    return WindowInput::press(*ours, key.repeat != 0);
}

WindowSize SdlWindow::size() const {
    WindowSize size;
    SDL_GetWindowSize(window_->get(), &size.width, &size.height);
    return size;
}

WindowSize SdlWindow::drawableSize() const {
    WindowSize size;
    SDL_GL_GetDrawableSize(window_->get(), &size.width, &size.height);
    return size;
}

double SdlWindow::refreshRate() const {
    SDL_DisplayMode mode{};
    const int display = SDL_GetWindowDisplayIndex(window_->get());
    if (display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0 && mode.refresh_rate > 0)
        return mode.refresh_rate;
    return 0;
}

// Neither once the display has gone: SDL would wait on the broken connection for the window
// system's answer, for ever.
void SdlWindow::requestSize(int width, int height) {
    if (!window_->displayLost())
        SDL_SetWindowSize(window_->get(), width, height);
}

void SdlWindow::hide() {
    if (!window_->displayLost())
        SDL_HideWindow(window_->get());
}

void SdlWindow::setTitle(const std::string& title) {
    if (!window_->displayLost())
        SDL_SetWindowTitle(window_->get(), title.c_str());
}

void SdlWindow::setFullscreen(bool fullscreen) {
    SDL_Window* window = window_->get();
    if (window_->displayLost() || fullscreen == isFullscreen())
        return;
    if (!fillsScreenItself_) {
        SDL_SetWindowFullscreen(window, fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
        return;
    }
    // No window manager would make it fill the display: it is given the display's bounds, and
    // SDL's own idea of its size stays the truth.
    if (fullscreen) {
        SDL_GetWindowPosition(window, &windowed_.x, &windowed_.y);
        SDL_GetWindowSize(window, &windowed_.w, &windowed_.h);
        SDL_Rect display{};
        if (SDL_GetDisplayBounds(std::max(0, SDL_GetWindowDisplayIndex(window)), &display) != 0)
            return;
        SDL_SetWindowBordered(window, SDL_FALSE);
        SDL_SetWindowPosition(window, display.x, display.y);
        SDL_SetWindowSize(window, display.w, display.h);
    } else {
        SDL_SetWindowBordered(window, SDL_TRUE);
        SDL_SetWindowSize(window, windowed_.w, windowed_.h);
        SDL_SetWindowPosition(window, windowed_.x, windowed_.y);
    }
    fillingScreen_ = fullscreen;
}

bool SdlWindow::isFullscreen() const {
    return fillsScreenItself_ ? fillingScreen_
                              : (SDL_GetWindowFlags(window_->get()) & SDL_WINDOW_FULLSCREEN) != 0;
}

void SdlWindow::processEvents(const std::function<void(WindowEvent)>& handle) {
    const Uint32 windowID = SDL_GetWindowID(window_->get());
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) {
        std::optional<WindowEvent> ours = event.type == SDL_KEYDOWN || event.type == SDL_KEYUP
                                              ? keyEvent(event.key)
                                              : eventFor(event, windowID);
        // The "quit" SDL sends when the compositor has gone is no user's.
        if (ours && event.type == SDL_QUIT && window_->displayLost())
            ours.reset();
        if (ours)
            handle(*ours);
        x11WindowLost(window_->x11Window(), &event);
    }
    // A window destroyed by another client is closed, once; its display gone, it is lost.
    if (!toldLost_ && window_->lost()) {
        toldLost_ = true;
        handle(window_->displayLost() ? WindowEvent::DisplayLost : WindowEvent::CloseRequested);
    }
}

std::unique_ptr<ContextBackend> SdlWindow::makeContext() {
    SDL_Window* window = window_->get();
    if (SDL_GL_MakeCurrent(window, presenter_->context()) != 0) {
        SDL_GL_MakeCurrent(window, nullptr);
        return nullptr;
    }
    SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 1);
    SDL_GLContext context = SDL_GL_CreateContext(window);
    SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 0);
    if (context == nullptr) {
        services().log("UIWindow: cannot create an OpenGL ES 2.0 context: %s", SDL_GetError());
        SDL_GL_MakeCurrent(window, nullptr);
        return nullptr;
    }
    auto made = std::make_unique<SdlContext>(window_, context, currentEglDisplay(), this);
    SDL_GL_MakeCurrent(window, nullptr);
    return made;
}

bool SdlWindow::present(ContextBackend& context, const RenderbufferImage& image) {
    // A window another client destroyed is not drawn to: every call on it would fail.
    if (window_->lost())
        return false;
    // The presenter context sees the frame once this context's commands have run.
    glFlush();
    if (SDL_GL_MakeCurrent(window_->get(), presenter_->context()) != 0) {
        context.makeCurrent();
        return false;
    }
    const bool shown = presenter_->copy(image, drawableSize()) &&
                       (window_->x11Window() == 0 || x11DisplayAnswers());
    if (shown)
        SDL_GL_SwapWindow(window_->get());
    // The window lost meanwhile, the caller's context may not be made current on it again;
    // then none is, rather than the presenter's, whose objects are not the caller's.
    if (!context.makeCurrent())
        SDL_GL_MakeCurrent(window_->get(), nullptr);
    return shown;
}

void SdlWindow::setPresentsByTexturedCopy(bool textured) {
    presenter_->setPresentsByTexturedCopy(textured);
}

bool SdlWindow::presentsByBlit() const {
    return presenter_->presentsByBlit();
}

std::uint64_t SdlWindow::nativeWindow() const {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window_->get(), &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11)
        return 0;
    return static_cast<std::uint64_t>(info.info.x11.window);
}

} // namespace quillmere::platform::sdl
