// SPDX-License-Identifier: MIT
// Windows: where a host shows a view controller's view. A window lays the view out to its own
// size, tells the controller of appearance and disappearance, takes resize and close events,
// and gives back the frames the view's layer presented.
//
// Offscreen, a window is a virtual screen of a size the host chooses. On screen it is a window
// of the system's window backend (on Linux an SDL2 window under X11, Wayland or KMSDRM, from a
// backend loaded when the first window opens) with an OpenGL ES 2.0 context of its own; while it
// exists, new EAGLContexts are made for it, so create the window before the view is loaded.
// Layers shown in it present by copying their renderbuffer to the window (a framebuffer blit
// where the context offers one, else a textured full-window copy) and swapping with vsync; the
// backing size is the window's drawable size in pixels. One on-screen window at a time: it takes
// all of the window system's events.
#ifndef QUILLMERE_PLATFORM_UIWINDOW_H
#define QUILLMERE_PLATFORM_UIWINDOW_H

#include "platform/CAEAGLLayer.h"
#include "platform/CGGeometry.h"
#include "platform/NSCoder.h"
#include "platform/UIEvent.h"
#include "platform/UIViewController.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace quillmere::platform {
class WindowAccess;
}

// The display an on-screen window would be shown on.
struct UIWindowDisplay {
    // Whether a window can be shown: the display was reached, not only named.
    bool available = false;
    // Which: "X11 display :0", "Wayland display wayland-0", "DRM device /dev/dri/card0".
    std::string name;
    // Without one: each place tried and why it cannot show a window, separated by "; ".
    std::string reason;
};

struct UIWindowOptions {
    bool resizable = true;
    // Asks for a drawable of the display's full pixel density.
    bool highDPI = true;
    // Fills the display (at the desktop's own mode) instead of opening at the given size.
    bool fullscreen = false;
};

class UIWindow {
public:
    // A virtual screen of `size` points at `scale` pixels per point.
    static std::unique_ptr<UIWindow> initOffscreen(CGSize size, CGFloat scale = 1);
    // Where initOnScreen would open its window, found by reaching the display: X11, else
    // Wayland, else (on a console) a DRM device; SDL_VIDEODRIVER, when set, names the one to
    // look at. Logs nothing. Loads the window backend, not SDL's video.
    static UIWindowDisplay onScreenDisplay();
    // An on-screen window, or nullptr (with a log line) where there is no window backend, no
    // display (never an invisible one) or no OpenGL ES 2.0 for it. Sets the current run loop to
    // the display's refresh rate, paced in real time. The thread's current context stays
    // current.
    static std::unique_ptr<UIWindow> initOnScreen(const std::string& title, CGSize size,
                                                  UIWindowOptions options = {});

    // Sends the shown controller viewWillDisappear (when it has not had it), then destroys the
    // controller (and with it its view), then the window.
    ~UIWindow();
    UIWindow(const UIWindow&) = delete;
    UIWindow& operator=(const UIWindow&) = delete;

    bool isOnScreen() const { return static_cast<bool>(onScreen_); }

    // Shows the controller's view: loads it, sizes it to the window, sends viewWillAppear, and
    // runs a layout pass. A controller shown before is sent viewWillDisappear and destroyed.
    void setRootViewController(std::unique_ptr<UIViewController> controller);
    UIViewController* rootViewController() const { return controller_.get(); }
    // Sends viewWillDisappear and gives the controller back.
    std::unique_ptr<UIViewController> removeRootViewController();

    // Size in points, and pixels per point.
    CGRect bounds() const { return bounds_; }
    CGFloat scale() const { return scale_; }
    // How the window presents a root view: its size, scale, and whether it keeps frames. A
    // controller's view loaded with it (UIViewController::loadViewIfNeeded) is made as the
    // window will show it, as setRootViewController loads it.
    NSCoder::Presentation presentation() const { return {bounds_.size, scale_, keepsFrames_}; }
    // Offscreen the new size applies at once, with a layout pass; on screen the window system
    // is asked, and the layout pass follows when it has resized the window.
    void resize(CGSize size);
    // Runs the view's layout pass when one is due. The window does this every run-loop tick.
    void layoutIfNeeded();
    void sendMemoryWarning();

    // Takes the window system's events: resizes (a layout pass), close requests (closing the
    // window), the Escape key (leaving full screen, else closing the window) and what else the
    // user does in it, handed to the input handler. The window does this every run-loop tick.
    void processEvents();
    // Where the keys and the pointer go (UIEvent.h), but for Escape, which is the window's. A key
    // held down as the window opened comes once it has been let go and pressed again. Offscreen
    // nothing comes.
    void setInputHandler(std::function<void(const UIEvent&)> handler);
    // Fills the display the window is on, at the display's size, or goes back to the window's own
    // size; the view is laid out at the new size once the window system has resized the window.
    // Offscreen there is nothing to fill.
    void setFullscreen(bool fullscreen);
    bool isFullscreen() const;
    // The title of an on-screen window (a page's, in a browser).
    void setTitle(const std::string& title);
    // Closes the window: the controller is sent viewWillDisappear and the running run loop is
    // stopped (unless told not to). The window stays until destroyed.
    void close();
    bool isClosed() const { return closed_; }
    // True once the window's display server has gone (killed, or its session ended): the window
    // is closed then, and nothing more can be shown.
    bool isDisplayLost() const { return displayLost_; }
    void setStopsRunLoopOnClose(bool stops) { stopsRunLoopOnClose_ = stops; }

    // Whether each frame the shown view's layer presents is read back into its latest frame: on
    // by default offscreen, off on screen. Without it frames are counted by number but carry no
    // pixels (width 0), and offscreen a present reads nothing back, so a host that records
    // nothing turns it off.
    void setKeepsFrames(bool keeps);
    bool keepsFrames() const { return keepsFrames_; }
    // The latest frame the shown view's layer presented, or null when it has no CAEAGLLayer.
    const CAEAGLFrame* latestFrame() const;

private:
    class OnScreen;
    friend class quillmere::platform::WindowAccess;
    UIWindow();
    void show();
    void attachLayer(bool attach);
    void updateGeometry();
    void followResize();
    void takeInput(const UIEvent& input);
    void disappear();

    std::unique_ptr<UIViewController> controller_;
    CGRect bounds_;
    CGFloat scale_ = 1;
    bool appeared_ = false;
    bool closed_ = false;
    bool displayLost_ = false;
    bool stopsRunLoopOnClose_ = true;
    bool keepsFrames_ = true;
    std::uint64_t tickObserver_ = 0;
    std::function<void(const UIEvent&)> inputHandler_;
    std::unique_ptr<OnScreen> onScreen_;
};

#endif
