// What the window tests ask of the X server directly, as a user's screen and window manager
// would see and act. Kept apart so X11's macros stay out of the tests.
#ifndef QUILLMERE_TESTS_PLATFORM_XSERVER_H
#define QUILLMERE_TESTS_PLATFORM_XSERVER_H

#include <cstdint>
#include <memory>
#include <vector>

class XServer {
public:
    // A connection to $DISPLAY, or nullptr.
    static std::unique_ptr<XServer> open();
    ~XServer();
    // The window's pixels as the server holds them: RGBA rows, top row first ({} on failure).
    std::vector<std::uint8_t> screenshot(std::uint64_t window, int width, int height);
    // Asks the window to close, as a window manager does (WM_DELETE_WINDOW).
    void requestClose(std::uint64_t window);

private:
    explicit XServer(void* display) : display_(display) {}
    void* display_;
};

#endif
