// SPDX-License-Identifier: MIT
// A weston of the test program's own, on its headless backend with the pixman renderer (the
// machines have no GPU), in a runtime folder of its own, ended with the program however that
// ends. With the tests' module (weston/westonTestDesktop.c) it is a desktop: it has a seat, and
// closes and captures windows on request; without it, it is weston's bare headless compositor,
// which has no seat.
#ifndef QUILLMERE_SUPPORT_WESTON_H
#define QUILLMERE_SUPPORT_WESTON_H

#include <cstdint>
#include <filesystem>
#include <string>
#include <sys/types.h>
#include <vector>

class Weston {
public:
    enum class Kind { Desktop, BareHeadless };

    Weston() = default;
    Weston(const Weston&) = delete;
    Weston& operator=(const Weston&) = delete;
    ~Weston();

    // Starts it and waits until it takes connections. False with `skipReason` when weston is
    // not installed, or with a test failure when it does not come up.
    bool start(Kind kind, std::string& skipReason);
    // Its runtime folder and socket name: XDG_RUNTIME_DIR and WAYLAND_DISPLAY for a client.
    const std::filesystem::path& runtimeFolder() const { return runtime_; }
    std::string socketName() const;

    // A desktop's topmost window as weston holds it: its size (0 x 0 while weston shows no
    // window) and opaque RGBA rows, top row first.
    std::vector<std::uint8_t> capture(int& width, int& height);
    // Every window of a desktop asked to close, as by its close button, once weston shows one.
    void closeWindows();
    // The user's actions on a desktop, in the lines of its module (weston/westonTestDesktop.c),
    // done when this returns; `inTheWindow`: once weston shows a window, for them to act on.
    void act(const std::vector<std::string>& lines, bool inTheWindow);
    // Its one output's size in pixels.
    static constexpr int kWidth = 1024;
    static constexpr int kHeight = 768;
    // Ends weston at once (SIGKILL), as a crash or the end of the session would, and waits for it.
    void kill();

private:
    pid_t pid_ = -1;
    std::filesystem::path runtime_;
    std::filesystem::path capture_;
    std::filesystem::path input_;

    void waitForAWindow();
};

#endif
