// SPDX-License-Identifier: MIT
// An X11 window taken away from under the program (destroyed by another client: `xdotool
// windowclose`, or a window manager that kills rather than asks): the X server then answers
// every request about it with an error, and Xlib's default answer to an error is to print it
// and exit. Errors about a window of ours are its loss, not a fault: they are noted, and the
// window is closed as if its user had closed it. Every other error goes to the handler there
// was before.
#include "SdlBackend.h"

#include <SDL_syswm.h>
#include <dlfcn.h>
#include <mutex>
#include <set>

namespace quillmere::platform::sdl {
namespace {

using ErrorHandler = int (*)(Display*, XErrorEvent*);

struct Windows {
    std::mutex mutex;
    std::set<unsigned long> ours; // X ids of the windows opened here; a lost one stays
    std::set<unsigned long> lost;
    ErrorHandler previous = nullptr;
};

Windows& windows() {
    static auto* all = new Windows; // lives to the very end: errors come during exit too
    return *all;
}

int onXError(Display* display, XErrorEvent* error) {
    Windows& all = windows();
    ErrorHandler previous = nullptr;
    {
        std::lock_guard lock(all.mutex);
        if (all.ours.count(error->resourceid) != 0) {
            all.lost.insert(error->resourceid);
            return 0;
        }
        previous = all.previous;
    }
    return previous ? previous(display, error) : 0;
}

// Installs the handler through the X library SDL loaded (the backend links no X library
// itself, so it runs where there is none).
void handleXErrors() {
    static const bool installed = [] {
        void* x11 = ::dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
        auto* setHandler =
            x11 ? reinterpret_cast<ErrorHandler (*)(ErrorHandler)>(::dlsym(x11, "XSetErrorHandler"))
                : nullptr;
        if (setHandler != nullptr) {
            windows().previous = setHandler(onXError);
        }
        if (x11 != nullptr) {
            ::dlclose(x11);
        }
        return setHandler != nullptr;
    }();
    (void)installed;
}

} // namespace

unsigned long watchX11Window(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11)
        return 0;
    handleXErrors();
    // The X events SDL does not turn into its own, DestroyNotify among them.
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    std::lock_guard lock(windows().mutex);
    windows().ours.insert(info.info.x11.window);
    return info.info.x11.window;
}

bool x11WindowLost(unsigned long window, const SDL_Event* event) {
    if (window == 0)
        return false;
    if (event != nullptr && event->type == SDL_SYSWMEVENT &&
        event->syswm.msg->subsystem == SDL_SYSWM_X11) {
        const XEvent& x = event->syswm.msg->msg.x11.event;
        if (x.type == DestroyNotify && x.xdestroywindow.window == window) {
            std::lock_guard lock(windows().mutex);
            windows().lost.insert(window);
        }
    }
    std::lock_guard lock(windows().mutex);
    return windows().lost.count(window) != 0;
}

} // namespace quillmere::platform::sdl
