// SPDX-License-Identifier: MIT
// The window tests' display on X11: the X server of $DISPLAY (Xvfb under the test script).
#include "TestDisplay.h"
#include "TestingInternal.h"

#include <cmath>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

// After gtest, whose names X11's macros (None, Bool) would replace.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

namespace hooks = quillmere::platform::testing;

// Scales one colour channel of a pixel to 0..255, whatever its width in the mask. For mask 0xF800
// the shift is 11 and the mask becomes 31, so pixel 0x8000 gives 16 * 255 / 31 = 131 and a full
// channel gives 255.
std::uint8_t channel(unsigned long pixel, unsigned long mask) {
    // A zero mask has no set bit to find, so the loop below would never end.
    if (mask == 0)
        return 0;
    int shift = 0;
    while ((mask & 1) == 0) {
        mask >>= 1;
        ++shift;
    }
    return static_cast<std::uint8_t>(((pixel >> shift) & mask) * 255 / mask);
}

// Owns the connection it is given: open hands it over and the destructor closes it.
class X11Display final : public TestDisplay {
public:
    explicit X11Display(Display* display) : display_(display) {}
    ~X11Display() override { XCloseDisplay(display_); }

    std::string name() const override {
        return std::string("X11 display ") + std::getenv("DISPLAY");
    }

    std::vector<std::uint8_t> screenshot(const UIWindow& window, int width, int height) override {
        const std::uint64_t xWindow = hooks::x11Window(window);
        if (xWindow == 0)
            return {};
        XImage* image =
            XGetImage(display_, static_cast<Window>(xWindow), 0, 0, static_cast<unsigned>(width),
                      static_cast<unsigned>(height), AllPlanes, ZPixmap);
        // An empty result is how failure shows, here as for a window without an id.
        if (image == nullptr)
            return {};
        std::vector<std::uint8_t> rgba(static_cast<size_t>(width) * static_cast<size_t>(height) *
                                       4);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                unsigned long pixel = XGetPixel(image, x, y);
                // Rows are packed without padding: at width 10, pixel (3, 2) starts at byte (2 *
                // 10 + 3) * 4 = 92.
                std::uint8_t* out = &rgba[(static_cast<size_t>(y) * static_cast<size_t>(width) +
                                           static_cast<size_t>(x)) *
                                          4];
                out[0] = channel(pixel, image->red_mask);
                out[1] = channel(pixel, image->green_mask);
                out[2] = channel(pixel, image->blue_mask);
                out[3] = 255;
            }
        XDestroyImage(image);
        return rgba;
    }

    // WM_DELETE_WINDOW, as a window manager sends it.
    void requestClose(const UIWindow& window) override {
        const auto xWindow = static_cast<Window>(hooks::x11Window(window));
        XEvent message{};
        message.xclient.type = ClientMessage;
        message.xclient.window = xWindow;
        message.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
        // With format 32 the payload is read from data.l, so the atom and the time go there.
        message.xclient.format = 32;
        message.xclient.data.l[0] =
            static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
        message.xclient.data.l[1] = CurrentTime;
        // With no event mask the server delivers the event to the client that created the window.
        XSendEvent(display_, xWindow, False, NoEventMask, &message);
        // Nothing here waits for a reply, so without the flush the event could stay in Xlib's
        // output buffer.
        XFlush(display_);
    }

    CGSize screenSize() override {
        const int screen = DefaultScreen(display_);
        return {static_cast<CGFloat>(DisplayWidth(display_, screen)),
                static_cast<CGFloat>(DisplayHeight(display_, screen))};
    }

    std::string inputUnavailable() override {
        return std::system("command -v xdotool >/dev/null 2>&1") == 0
                   ? ""
                   : "no xdotool, which stands in for the user (scripts/setup.sh installs it)";
    }

    // Through xdotool, as the X server's test extension: the keyboard focus first.
    void typeKeys(const UIWindow& window, const std::vector<std::string>& keys) override {
        // One xdotool run does both steps: window 42 with keys a and Return gives "windowfocus
        // --sync 42 key --delay 30 a Return", where --sync holds back the typing until the focus
        // has changed.
        std::string command = "windowfocus --sync " + windowId(window) + " key --delay 30";
        for (const std::string& key : keys)
            command += " " + key;
        xdotool(command);
    }

    // Sends half a keystroke to whichever window has the focus; the key stays down until a call
    // with down false.
    void holdKey(const std::string& key, bool down) override {
        xdotool(std::string(down ? "keydown " : "keyup ") + key);
    }

    void drag(const UIWindow& window, CGPoint from, CGPoint to) override {
        const std::string id = windowId(window);
        // Positions are relative to the window and rounded to whole pixels; the leading space lets
        // the pieces be joined.
        const auto at = [&](double x, double y) {
            return " mousemove --sync --window " + id + " " + std::to_string(std::lround(x)) + " " +
                   std::to_string(std::lround(y));
        };
        // As on a desktop where a click gives a window the keyboard: the press comes with it.
        const std::string root = std::to_string(DefaultRootWindow(display_));
        std::string command = "windowfocus --sync " + root + at(from.x, from.y) + " windowfocus " +
                              id + " mousedown 1";
        // A drag from 0 to 100 stops at 25, 50, 75 and 100, so the window sees motion between
        // press and release.
        for (int step = 1; step <= 4; ++step)
            command += at(from.x + (to.x - from.x) * step / 4, from.y + (to.y - from.y) * step / 4);
        xdotool(command + " mouseup 1");
    }

private:
    static std::string windowId(const UIWindow& window) {
        return std::to_string(hooks::x11Window(window));
    }
    static void xdotool(const std::string& command) {
        // A non-zero exit fails the test but does not stop it.
        EXPECT_EQ(std::system(("xdotool " + command).c_str()), 0) << "xdotool " << command;
    }

    Display* display_;
};

} // namespace

std::unique_ptr<TestDisplay> TestDisplay::open(std::string& skipReason) {
    if (std::getenv("DISPLAY") == nullptr) {
        // Only an unset DISPLAY gives a reason to skip; a display that is named but cannot be
        // reached is a test failure.
        skipReason = "no X display (the test script runs these under Xvfb)";
        return nullptr;
    }

    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        ADD_FAILURE() << "cannot connect to the X display " << std::getenv("DISPLAY");
        return nullptr;
    }
    return std::make_unique<X11Display>(display);
}
