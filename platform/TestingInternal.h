// SPDX-License-Identifier: MIT
// Hooks for the platform's own tests, not for users of the layer: what a test needs to force or
// see about a window that the window's API keeps to itself. Implemented in UIWindow.cpp.
#ifndef QUILLMERE_PLATFORM_TESTINGINTERNAL_H
#define QUILLMERE_PLATFORM_TESTINGINTERNAL_H

#include <cstdint>
#include <string>

class UIWindow;

namespace quillmere::platform::testing {

// On screen, present by the textured copy even where a blit is offered.
void setPresentsByTexturedCopy(UIWindow& window, bool textured);
// Whether presents go through a blit (false: the textured copy, or offscreen).
bool presentsByBlit(const UIWindow& window);
// The X11 window of an on-screen window under X11, else 0.
std::uint64_t x11Window(const UIWindow& window);

// The file the window backend is loaded from when the first window opens, in place of the one
// beside the platform library; "" goes back to that one. No effect once a backend is loaded.
void setWindowBackendFile(std::string file);

} // namespace quillmere::platform::testing

#endif
