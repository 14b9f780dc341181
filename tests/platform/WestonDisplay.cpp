// SPDX-License-Identifier: MIT
// The window tests' display on Wayland: a weston desktop of the test program's own
// (support/Weston.h), started when the first test asks for it and stopped when the
// program ends. The program's windows go to it through SDL's Wayland driver alone, with no X
// display.
#include "TestDisplay.h"
#include "support/Weston.h"

#include <cstdlib>
#include <gtest/gtest.h>

namespace {

class WestonDisplay final : public TestDisplay {
public:
    explicit WestonDisplay(Weston& weston) : weston_(weston) {}
    std::string name() const override { return "Wayland display " + weston_.socketName(); }
    std::vector<std::uint8_t> screenshot(const UIWindow&, int width, int height) override {
        int shownWidth = 0, shownHeight = 0;
        std::vector<std::uint8_t> rgba = weston_.capture(shownWidth, shownHeight);
        return shownWidth == width && shownHeight == height ? rgba : std::vector<std::uint8_t>{};
    }
    void requestClose(const UIWindow&) override { weston_.closeWindows(); }

private:
    Weston& weston_;
};

} // namespace

std::unique_ptr<TestDisplay> TestDisplay::open(std::string& skipReason) {
    // One weston for the program: SDL's video, once started, stays on its display.
    static Weston weston;
    struct Start {
        bool up = false;
        std::string skipReason;
    };
    static const Start start = [] {
        Start s;
        s.up = weston.start(Weston::Kind::Desktop, s.skipReason);
        if (s.up) {
            ::setenv("XDG_RUNTIME_DIR", weston.runtimeFolder().c_str(), 1);
            ::setenv("WAYLAND_DISPLAY", weston.socketName().c_str(), 1);
            ::setenv("SDL_VIDEODRIVER", "wayland", 1);
            ::unsetenv("DISPLAY");
        }
        return s;
    }();
    if (!start.up) {
        skipReason = start.skipReason;
        if (skipReason.empty())
            ADD_FAILURE() << "no weston to test on (the first test says why)";
        return nullptr;
    }
    return std::make_unique<WestonDisplay>(weston);
}
