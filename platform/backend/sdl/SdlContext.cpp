// SPDX-License-Identifier: MIT
// Contexts made for an SDL window: they share the window's presenter context's objects and are
// made current on that window.
#include "platform/backend/sdl/SdlBackend.h"

namespace quillmere::platform::sdl {

SdlContext::~SdlContext() {
    SDL_GL_DeleteContext(context_);
}

bool SdlContext::makeCurrent() {
    auto window = window_.lock();
    return window && SDL_GL_MakeCurrent(window->get(), context_) == 0;
}

void SdlContext::releaseCurrent() {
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
