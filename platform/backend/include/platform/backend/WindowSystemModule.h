// SPDX-License-Identifier: MIT
// How a window backend built as a shared object of its own (sdl/) meets the platform library
// that loads it (linux/): the object exports one entry point, kWindowSystemEntryPoint, which is
// handed what the platform lends it (PlatformServices, Backend.h) and gives back its window
// system. The object links neither the platform library nor its log, so it is built before the
// library and never reaches into it by name.
#ifndef QUILLMERE_PLATFORM_BACKEND_WINDOWSYSTEMMODULE_H
#define QUILLMERE_PLATFORM_BACKEND_WINDOWSYSTEMMODULE_H

#include "platform/backend/Backend.h"

#include <memory>

namespace quillmere::platform {

// Changes with any change to this header or to the window classes of Backend.h, so that a
// backend built against another version is refused rather than called.
inline constexpr int kWindowSystemInterface = 4;
inline constexpr const char* kWindowSystemEntryPoint = "quillmerePlatformWindowSystem";

class WindowSystem {
public:
    // backend::findDisplay and backend::openWindow (Backend.h), for the window backend the
    // object provides.
    virtual DisplayFound findDisplay() const = 0;
    virtual std::unique_ptr<WindowBackend> openWindow(const WindowRequest& request) const = 0;

protected:
    ~WindowSystem() = default;
};

// The entry point: the object's window system, alive for the process, or null when the object
// was built for another interface. `services` outlives the process's windows.
using WindowSystemEntryPoint = const WindowSystem* (*)(int interface,
                                                       const PlatformServices* services);

} // namespace quillmere::platform

#endif
