// SPDX-License-Identifier: MIT
// The Wayland compositor gone (killed, or the session ended): SDL notes that its connection
// failed and sends the program "quit", as though the user had closed the window. The
// connection's error tells the two apart.
#include "SdlBackend.h"

#include <SDL_syswm.h>
#include <wayland-client.h>

namespace quillmere::platform::sdl {

void* waylandDisplayOf(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_WAYLAND)
        return nullptr;
    return info.info.wl.display;
}

bool waylandDisplayLost(void* display) {
    return display != nullptr && wl_display_get_error(static_cast<wl_display*>(display)) != 0;
}

} // namespace quillmere::platform::sdl
