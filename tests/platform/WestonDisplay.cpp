// SPDX-License-Identifier: MIT
// The window tests' display on Wayland: a weston desktop of the test program's own
// (support/Weston.h), started when the first test asks for it and stopped when the
// program ends. The program's windows go to it through SDL's Wayland driver alone, with no X
// display.
#include "TestDisplay.h"
#include "support/Weston.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <linux/input-event-codes.h>
#include <map>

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
    CGSize screenSize() override { return {Weston::kWidth, Weston::kHeight}; }
    std::string inputUnavailable() override { return ""; }

    void typeKeys(const UIWindow&, const std::vector<std::string>& keys) override {
        std::vector<std::string> lines;
        for (const std::string& key : keys) {
            const std::vector<int> codes = codesOf(key);
            for (int code : codes)
                lines.push_back("key " + std::to_string(code) + " 1");
            for (auto code = codes.rbegin(); code != codes.rend(); ++code)
                lines.push_back("key " + std::to_string(*code) + " 0");
        }
        weston_.act(lines, true);
    }
    void holdKey(const std::string& key, bool down) override {
        std::vector<std::string> lines;
        for (int code : codesOf(key))
            lines.push_back("key " + std::to_string(code) + (down ? " 1" : " 0"));
        weston_.act(lines, false);
    }
    void drag(const UIWindow&, CGPoint from, CGPoint to) override {
        const auto at = [](double x, double y) {
            return "motion " + std::to_string(x) + " " + std::to_string(y);
        };
        std::vector<std::string> lines = {at(from.x, from.y), "button 1"};
        for (int step = 1; step <= 4; ++step)
            lines.push_back(
                at(from.x + (to.x - from.x) * step / 4, from.y + (to.y - from.y) * step / 4));
        lines.push_back("button 0");
        weston_.act(lines, true);
    }

private:
    // The evdev codes of the keys that type X11's key name `key`, on weston's default (US)
    // keyboard, the shift first where it takes one.
    static std::vector<int> codesOf(const std::string& key) {
        static const std::map<std::string, std::vector<int>> codes = {
            {"Escape", {KEY_ESC}}, {"space", {KEY_SPACE}},
            {"Left", {KEY_LEFT}},  {"Right", {KEY_RIGHT}},
            {"f", {KEY_F}},        {"F11", {KEY_F11}},
            {"s", {KEY_S}},        {"h", {KEY_H}},
            {"a", {KEY_A}},        {"question", {KEY_LEFTSHIFT, KEY_SLASH}}};
        const auto found = codes.find(key);
        EXPECT_NE(found, codes.end()) << "no key " << key << " here";
        return found != codes.end() ? found->second : std::vector<int>{};
    }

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
