// SPDX-License-Identifier: MIT
// Which display a window can be shown on, found the way a window would reach it: by connecting.
// Left to itself, SDL picks a display by its own tests and, with none, falls back to its
// offscreen driver, so that a window "opens" where nobody can see it; and SDL 2.26's Wayland
// video crashes on a compositor that offers no seat. So the backend finds the display first and
// starts SDL's video on that one driver alone.
//
// The order is SDL's own: X11, then Wayland, then (with neither, as on a console) the DRM
// device through SDL's kmsdrm driver. SDL_VIDEODRIVER, when set, names the one to try.
#include "SdlBackend.h"

#include <X11/Xlib.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <glob.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <wayland-client.h>

namespace quillmere::platform::sdl {
namespace {

DisplayFound found(std::string driver, std::string name) {
    DisplayFound display;
    display.reachable = true;
    display.name = std::move(name);
    display.windowSystem = std::move(driver);
    return display;
}

DisplayFound none(std::string reason) {
    DisplayFound display;
    display.reason = std::move(reason);
    return display;
}

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// The connection that reached the display is kept for the process: an X server whose last
// client leaves resets (Xvfb, and Xorg without -noreset), and refuses connections meanwhile,
// SDL's own among them.
DisplayFound findX11() {
    static Display* kept = nullptr;
    static std::string keptName;
    const std::string name = environment("DISPLAY");
    if (name.empty())
        return none("DISPLAY is not set");
    if (kept == nullptr || keptName != name) {
        Display* display = XOpenDisplay(nullptr);
        if (display == nullptr)
            return none("the X11 display " + name + " cannot be reached");
        if (kept != nullptr)
            XCloseDisplay(kept);
        kept = display;
        keptName = name;
    }
    return found("x11", "X11 display " + name);
}

// The Wayland globals a window needs, as the compositor offers them.
struct Globals {
    std::set<std::string> names;
};

void addGlobal(void* data, wl_registry*, uint32_t, const char* interface, uint32_t) {
    static_cast<Globals*>(data)->names.insert(interface);
}

void removeGlobal(void*, wl_registry*, uint32_t) {}

DisplayFound findWayland() {
    // Where libwayland looks: $WAYLAND_DISPLAY (a path, or a name in $XDG_RUNTIME_DIR), else
    // wayland-0 there. Looked at first, so that a machine without Wayland is not told off by
    // libwayland on stderr for having no runtime folder.
    const std::string named = environment("WAYLAND_DISPLAY");
    const std::string name = named.empty() ? "wayland-0" : named;
    const std::string runtime = environment("XDG_RUNTIME_DIR");
    const std::string socket =
        name.front() == '/' ? name : (runtime.empty() ? "" : runtime + "/" + name);
    struct stat info {};
    if (socket.empty() || ::stat(socket.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode))
        return none(named.empty() ? "WAYLAND_DISPLAY is not set"
                                  : "the Wayland display " + name + " cannot be reached" +
                                        (socket.empty() ? " without XDG_RUNTIME_DIR" : ""));
    wl_display* display = wl_display_connect(name.c_str());
    if (display == nullptr)
        return none("the Wayland display " + name + " cannot be reached");
    Globals globals;
    static const wl_registry_listener listener{&addGlobal, &removeGlobal};
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &listener, &globals);
    const bool answered = wl_display_roundtrip(display) >= 0;
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    if (!answered)
        return none("the Wayland display " + name + " does not answer");
    // A compositor without a seat (no input devices, as weston's headless backend) crashes
    // SDL 2.26's Wayland video as it starts.
    for (const char* needed : {"wl_compositor", "xdg_wm_base", "wl_seat"})
        if (globals.names.count(needed) == 0)
            return none("the Wayland display " + name + " offers no " + needed +
                        (std::strcmp(needed, "wl_seat") == 0 ? ", which SDL 2.26 needs" : ""));
    return found("wayland", "Wayland display " + name);
}

DisplayFound findDrm() {
    glob_t cards{};
    std::string reason = "no DRM device in /dev/dri";
    DisplayFound display;
    if (::glob("/dev/dri/card[0-9]*", 0, nullptr, &cards) == 0) {
        for (size_t i = 0; i < cards.gl_pathc && !display.reachable; ++i) {
            const int fd = ::open(cards.gl_pathv[i], O_RDWR | O_CLOEXEC);
            if (fd >= 0) {
                ::close(fd);
                display = found("kmsdrm", std::string("DRM device ") + cards.gl_pathv[i]);
            } else {
                reason = std::string("the DRM device ") + cards.gl_pathv[i] +
                         " cannot be opened: " + std::strerror(errno);
            }
        }
    }
    ::globfree(&cards);
    return display.reachable ? display : none(reason);
}

} // namespace

DisplayFound findDisplay() {
    struct Candidate {
        const char* driver;
        DisplayFound (*find)();
    };
    static const Candidate candidates[] = {
        {"x11", &findX11}, {"wayland", &findWayland}, {"kmsdrm", &findDrm}};
    const std::string asked = environment("SDL_VIDEODRIVER");
    if (!asked.empty()) {
        for (const Candidate& candidate : candidates)
            if (asked == candidate.driver)
                return candidate.find();
        // Another of SDL's drivers, by the user's choice.
        return found(asked, "SDL's " + asked + " video driver (SDL_VIDEODRIVER)");
    }
    std::string reasons;
    for (const Candidate& candidate : candidates) {
        DisplayFound display = candidate.find();
        if (display.reachable)
            return display;
        reasons += (reasons.empty() ? "" : "; ") + display.reason;
    }
    return none(reasons);
}

} // namespace quillmere::platform::sdl
