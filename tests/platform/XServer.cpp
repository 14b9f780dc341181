/*
 * Reads a window's pixels and sends it close requests over one Xlib connection. The connection is
 * made in open and kept as a void pointer, which the methods cast back to Display before use and
 * the destructor closes. Screenshots go from XGetImage through channel, which brings each colour
 * to eight bits, while close requests go out as a client message to the window itself.
 */
#include "tests/platform/XServer.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

std::uint8_t channel(unsigned long pixel, unsigned long mask) {
    // The loop needs a set bit to stop at.
    if (mask == 0)
        return 0;
    int shift = 0;
    while ((mask & 1) == 0) {
        mask >>= 1;
        ++shift;
    }
    // For mask 0x07E0 the shift is 5 and the mask 63, so a channel value of 32 becomes 32 * 255 /
    // 63 = 129.
    return static_cast<std::uint8_t>(((pixel >> shift) & mask) * 255 / mask);
}

} // namespace

std::unique_ptr<XServer> XServer::open() {
    Display* display = XOpenDisplay(nullptr);
    // The constructor is private, so std::make_unique could not call it.
    return display == nullptr ? nullptr : std::unique_ptr<XServer>(new XServer(display));
}

XServer::~XServer() {
    XCloseDisplay(static_cast<Display*>(display_));
}

std::vector<std::uint8_t> XServer::screenshot(std::uint64_t window, int width, int height) {
    auto* display = static_cast<Display*>(display_);
    XImage* image =
        XGetImage(display, static_cast<Window>(window), 0, 0, static_cast<unsigned>(width),
                  static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (image == nullptr)
        return {};
    std::vector<std::uint8_t> rgba(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            unsigned long pixel = XGetPixel(image, x, y);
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

void XServer::requestClose(std::uint64_t window) {
    auto* display = static_cast<Display*>(display_);
    XEvent message{};
    message.xclient.type = ClientMessage;
    message.xclient.window = static_cast<Window>(window);
    message.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    message.xclient.format = 32;
    message.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    message.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, static_cast<Window>(window), False, NoEventMask, &message);
    // Pushes the event out of Xlib's buffer, since no reply is awaited.
    XFlush(display);
}
