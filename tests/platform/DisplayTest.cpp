// SPDX-License-Identifier: MIT
// Which display an on-screen window opens on, found by reaching it, not by the names in the
// environment: where none can be reached no window opens (never one that nobody sees), with one
// log line naming each place tried. Nothing here shows a window, so no display server is
// needed; weston's bare headless compositor stands for a Wayland display without a seat.
#include "TestSupport.h"
#include "platform/UIWindow.h"
#include "support/Weston.h"

#include <cstdlib>
#include <glob.h>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace {

bool machineHasDrmDevice() {
    glob_t cards{};
    const bool any = ::glob("/dev/dri/card[0-9]*", 0, nullptr, &cards) == 0;
    ::globfree(&cards);
    return any;
}

// Environment variables set (or, without a value, taken away) while it lives.
class EnvironmentChange {
public:
    using Changes = std::vector<std::pair<std::string, std::optional<std::string>>>;
    explicit EnvironmentChange(const Changes& changes) {
        for (const auto& [name, value] : changes) {
            const char* old = std::getenv(name.c_str());
            saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
            apply(name, value);
        }
    }
    ~EnvironmentChange() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it)
            apply(it->first, it->second);
    }
    EnvironmentChange(const EnvironmentChange&) = delete;
    EnvironmentChange& operator=(const EnvironmentChange&) = delete;

private:
    static void apply(const std::string& name, const std::optional<std::string>& value) {
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
    Changes saved_;
};

// No display found, no window, one log line; and what was tried is named.
void expectNoWindow(const std::vector<std::string>& says) {
    const UIWindowDisplay display = UIWindow::onScreenDisplay();
    EXPECT_FALSE(display.available) << display.name;
    for (const std::string& words : says)
        EXPECT_NE(display.reason.find(words), std::string::npos) << display.reason;
    LogCapture log;
    EXPECT_FALSE(UIWindow::initOnScreen("Quillmere display test", {32, 32}));
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_NE(log.lines()[0].find("no display for a window: " + display.reason), std::string::npos)
        << log.lines()[0];
}

TEST(DisplayChoice, NoWindowWhereNoDisplayCanBeReached) {
    const auto none = std::nullopt;
    const struct {
        const char* what;
        EnvironmentChange::Changes environment;
        std::vector<std::string> says;
        bool looksForDrm; // with neither X11 nor Wayland, the DRM device is tried
    } cases[] = {
        {"nothing named",
         {{"DISPLAY", none}, {"WAYLAND_DISPLAY", none}, {"SDL_VIDEODRIVER", none}},
         {"DISPLAY is not set", "WAYLAND_DISPLAY is not set", "no DRM device"},
         true},
        {"named, but nothing there",
         {{"DISPLAY", ":937"},
          {"WAYLAND_DISPLAY", "/nonexistent/wayland-9"},
          {"SDL_VIDEODRIVER", none}},
         {"the X11 display :937 cannot be reached",
          "the Wayland display /nonexistent/wayland-9 cannot be reached"},
         true},
        {"a Wayland name without a runtime folder",
         {{"WAYLAND_DISPLAY", "wayland-9"},
          {"XDG_RUNTIME_DIR", none},
          {"SDL_VIDEODRIVER", "wayland"}},
         {"the Wayland display wayland-9 cannot be reached without XDG_RUNTIME_DIR"},
         false},
        {"X11 asked for, with none",
         {{"DISPLAY", none}, {"SDL_VIDEODRIVER", "x11"}},
         {"DISPLAY is not set"},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.looksForDrm && machineHasDrmDevice())
            continue; // a window could open on its DRM device
        EnvironmentChange change(c.environment);
        expectNoWindow(c.says);
    }
}

// Weston's headless backend has no input devices and so offers no seat; SDL 2.26's Wayland
// video crashes there as it starts.
TEST(DisplayChoice, AWaylandCompositorWithoutASeatIsNoDisplay) {
    Weston weston;
    std::string skipReason;
    if (!weston.start(Weston::Kind::BareHeadless, skipReason)) {
        if (!skipReason.empty())
            GTEST_SKIP() << skipReason;
        return;
    }
    EnvironmentChange change({{"XDG_RUNTIME_DIR", weston.runtimeFolder().string()},
                              {"WAYLAND_DISPLAY", weston.socketName()},
                              {"SDL_VIDEODRIVER", "wayland"}});
    expectNoWindow({"the Wayland display " + weston.socketName() + " offers no wl_seat"});
}

} // namespace
