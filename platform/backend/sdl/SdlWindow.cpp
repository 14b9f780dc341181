// SPDX-License-Identifier: MIT
// An SDL window: its geometry, its events, and presenting to it through its presenter context.
#include "SdlBackend.h"

#include <SDL_syswm.h>
#include <optional>

namespace quillmere::platform::sdl {
namespace {

// What `event` means for the window `windowID`, if anything.
std::optional<WindowEvent> eventFor(const SDL_Event& event, Uint32 windowID) {
    if (event.type == SDL_QUIT)
        return WindowEvent::CloseRequested;
    if (event.type == SDL_KEYDOWN && event.key.windowID == windowID &&
        event.key.keysym.sym == SDLK_ESCAPE)
        return WindowEvent::CloseRequested;
    if (event.type == SDL_WINDOWEVENT && event.window.windowID == windowID) {
        if (event.window.event == SDL_WINDOWEVENT_CLOSE)
            return WindowEvent::CloseRequested;
        if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
            return WindowEvent::Resized;
    }
    return std::nullopt;
}

} // namespace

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

void SdlWindow::processEvents(const std::function<void(WindowEvent)>& handle) {
    const Uint32 windowID = SDL_GetWindowID(window_->get());
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) {
        std::optional<WindowEvent> ours = eventFor(event, windowID);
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
