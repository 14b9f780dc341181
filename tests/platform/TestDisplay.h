// SPDX-License-Identifier: MIT
// What the window tests ask of the display server directly, as a user's screen and window
// manager would see and act. One implementation a display server, each linked into a test
// program of its own: X11 (X11Display.cpp, on the X server of $DISPLAY) and Wayland
// (WestonDisplay.cpp, on a weston of its own). Kept apart so the servers' headers stay out of
// the tests.
#ifndef QUILLMERE_TESTS_PLATFORM_TESTDISPLAY_H
#define QUILLMERE_TESTS_PLATFORM_TESTDISPLAY_H

#include "platform/CGGeometry.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class UIWindow;

class TestDisplay {
public:
    // The display server the program's windows open on. Null with `skipReason` when there is
    // none to test on (the window tests skip then), or with a test failure when there is one
    // but it does not work.
    static std::unique_ptr<TestDisplay> open(std::string& skipReason);
    virtual ~TestDisplay() = default;
    // The display as the platform names it ("X11 display :1").
    virtual std::string name() const = 0;
    // The on-screen window's pixels as the server holds them: opaque RGBA rows, top row first
    // ({} on failure, or when the server holds another size).
    virtual std::vector<std::uint8_t> screenshot(const UIWindow& window, int width, int height) = 0;
    // Asks the window to close, as a window manager does when the user closes it.
    virtual void requestClose(const UIWindow& window) = 0;
    // The size of the screen (the display's one output), in pixels.
    virtual CGSize screenSize() = 0;

    // What the user does on the keyboard and with the mouse, where the display can stand in for
    // the user ("" when it can, else why not). Keys by X11's names for them
    // ("space", "Right", "question", "Escape"), each pressed and let go in turn in the window,
    // which has the keyboard.
    virtual std::string inputUnavailable() = 0;
    virtual void typeKeys(const UIWindow& window, const std::vector<std::string>& keys) = 0;
    // Holds a key down, or lets it go, wherever the keyboard is.
    virtual void holdKey(const std::string& key, bool down) = 0;
    // Drags with the left button from `from` to `to` (points from the window's top left), in a
    // few moves.
    virtual void drag(const UIWindow& window, CGPoint from, CGPoint to) = 0;
};

#endif
