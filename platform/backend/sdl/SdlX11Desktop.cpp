// SPDX-License-Identifier: MIT
// What the X server tells of the desktop a window opens on, which SDL does not: whether a window
// manager runs (without one nothing acts on a window's asking for full screen: it keeps its size
// while SDL takes it to be the display's, and the frame is cut off), and which keys are held
// down (a key held as the window opens repeats, and SDL hands its first repeat on as a press).
#include "SdlBackend.h"

#include <SDL_syswm.h>

// After SDL's headers: X11's macros (None, Bool) would replace names in them.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace quillmere::platform::sdl {
namespace {

// The X display of `window`, or null when it is not an X11 window.
Display* x11Display(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11)
        return nullptr;
    return info.info.x11.display;
}

KeySym keySymOf(WindowKey key) {
    switch (key) {
    case WindowKey::Escape:
        return XK_Escape;
    case WindowKey::Space:
        return XK_space;
    case WindowKey::LeftArrow:
        return XK_Left;
    case WindowKey::RightArrow:
        return XK_Right;
    case WindowKey::F:
        return XK_f;
    case WindowKey::F11:
        return XK_F11;
    case WindowKey::S:
        return XK_s;
    case WindowKey::H:
        return XK_h;
    case WindowKey::QuestionMark:
        return XK_question;
    }
    return NoSymbol;
}

} // namespace

// A window manager that follows the desktop's conventions (EWMH) names its check window on the
// root window; one that does not would not act on SDL's full screen request either.
bool x11WindowManagerRuns(SDL_Window* window) {
    Display* display = x11Display(window);
    if (display == nullptr)
        return true;
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
    if (check == None)
        return false;
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* value = nullptr;
    const int status = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False,
                                          XA_WINDOW, &type, &format, &count, &after, &value);
    const bool named = status == Success && type == XA_WINDOW && count == 1;
    if (value != nullptr)
        XFree(value);
    return named;
}

bool x11KeyHeld(SDL_Window* window, WindowKey key) {
    Display* display = x11Display(window);
    if (display == nullptr)
        return false;
    const KeyCode code = XKeysymToKeycode(display, keySymOf(key));
    if (code == 0)
        return false;
    char keys[32] = {};
    XQueryKeymap(display, keys);
    return (keys[code / 8] & (1 << (code % 8))) != 0;
}

} // namespace quillmere::platform::sdl
