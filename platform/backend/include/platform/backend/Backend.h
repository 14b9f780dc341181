// SPDX-License-Identifier: MIT
// What the platform layer needs from the system under it, in one interface. The platform API
// (EAGLContext, UIWindow, NSRunLoop, NSLog, NSBundle) is written once against this header; a
// system provides all of it with backends of its own in platform/backend/, each a target that
// sees only this folder's headers:
//
//   linux/  the process: the system log, where a loaded binary lies, waiting for a refresh, and
//           the window system, whose backend it loads from its own shared object when the first
//           window opens (WindowSystemModule.h).
//   egl/    offscreen contexts: surfaceless EGL on Mesa, without a display server.
//   sdl/    windows: an SDL2 window and its events, the contexts made for it and its presenter.
//           Built as libquillmere-platform-sdl.so beside libquillmere-platform.so: nothing
//           links SDL or the window and sound libraries under it, and nothing loads SDL
//           before a window is opened or the display for one looked for.
//
//   web/    in a browser (Emscripten), all of it in one file set: WebGL contexts over the page's
//           canvas, refreshes from requestAnimationFrame, the console as the log, the page's
//           preloaded files as the one binary's.
//
// Contexts, windows and refreshes are the main thread's; the process's log and binaries may be
// asked for from any thread.
//
// A backend reaches the platform only through what this header declares: it logs and asks
// about the current context through the PlatformServices the platform lends it, and includes
// no header of the platform API.
#ifndef QUILLMERE_PLATFORM_BACKEND_BACKEND_H
#define QUILLMERE_PLATFORM_BACKEND_BACKEND_H

#include <GLES2/gl2.h>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace quillmere::platform {

class WindowBackend;

// What the platform lends its backends. Those linked into the platform library ask
// platformServices() for it; one loaded from a shared object of its own is handed it when it is
// loaded (WindowSystemModule.h).
struct PlatformServices {
    // NSLog: one line of the system log, printf-style. Any thread.
    void (*log)(const char* format, ...) __attribute__((format(printf, 1, 2)));
    // The current context's major GL version (2 or 3).
    int (*currentGLMajorVersion)();
    // EAGLHasExtension: whether the current context's GL_EXTENSIONS names `name`.
    bool (*hasExtension)(const char* name);
};

// The platform's services, alive for the process (PlatformServices.cpp).
const PlatformServices& platformServices();

// Whether the space-separated extension list `list` (GL's or EGL's; null counts as empty) holds
// `name` as a whole word. False for an empty name.
inline bool extensionListHas(const char* list, std::string_view name) {
    if (list == nullptr || name.empty())
        return false;
    std::string_view rest(list);
    while (!rest.empty()) {
        const size_t end = rest.find(' ');
        if (rest.substr(0, end) == name)
            return true;
        if (end == std::string_view::npos)
            break;
        rest.remove_prefix(end + 1);
    }
    return false;
}

// One OpenGL ES 2.0 context. Owns it: not copyable, so no copy can destroy it a second time.
class ContextBackend {
public:
    ContextBackend() = default;
    ContextBackend(const ContextBackend&) = delete;
    ContextBackend& operator=(const ContextBackend&) = delete;
    virtual ~ContextBackend() = default;
    // Makes the context current on the calling thread (false when it cannot be), or leaves the
    // thread with none of this implementation's contexts current. A context made for a window
    // that is gone (closed, or destroyed from outside) is made current on no surface: nothing
    // it draws is shown, but its objects are all there to be deleted.
    virtual bool makeCurrent() = 0;
    virtual void releaseCurrent() = 0;
    // GL and extension entry points of the context's implementation.
    virtual void* procAddress(const char* name) = 0;
    // Makes the extension `extension` ("GL_OES_..."), which the context's GL_EXTENSIONS lists,
    // ready for use: an implementation that lists extensions it has not turned on (WebGL)
    // turns it on when first asked for it. False when it cannot.
    virtual bool enableExtension(const char* /*extension*/) { return true; }
    // Whether the implementation has the OpenGL ES 2.0 extension `extension` as a part of its
    // own version that it does not list among its extensions, with the extension's entry
    // points answered by procAddress.
    virtual bool hasAsCore(std::string_view /*extension*/) const { return false; }
    // The window the context was made for (WindowBackend::makeContext), whose objects it
    // shares; null for an offscreen context, and once that window is gone.
    virtual const WindowBackend* window() const { return nullptr; }
};

struct WindowRequest {
    std::string title;
    // In points, at least 1 each.
    int width = 1;
    int height = 1;
    bool resizable = true;
    // A drawable of the display's full pixel density.
    bool highDPI = true;
    // The whole display, at the desktop's own mode.
    bool fullscreen = false;
};

struct WindowSize {
    int width = 0;
    int height = 0;
};

// The display a window would be shown on.
struct DisplayFound {
    // Whether a window can be shown there: the display was reached, not only named.
    bool reachable = false;
    // Which: "X11 display :0", "Wayland display wayland-0", "DRM device /dev/dri/card0".
    std::string name;
    // Its window system, as the backend names it ("x11", "wayland", "kmsdrm").
    std::string windowSystem;
    // Without one: each place tried and why it cannot show a window, separated by "; ".
    std::string reason;
};

// The keys a window hands on, by what they type in the keyboard's layout ("?": whichever keys
// type it): the platform's UIKey, in its order.
enum class WindowKey { Escape, Space, LeftArrow, RightArrow, F, F11, S, H, QuestionMark };

// A key pressed (with whether it is held and repeating), or the pointer's left button (or a
// finger) pressed, moved while pressed and let go, in points from the window's top left.
struct WindowInput {
    enum class Type { KeyPressed, PointerPressed, PointerMoved, PointerReleased };
    Type type = Type::KeyPressed;
    WindowKey key = WindowKey::Escape;
    bool repeat = false;
    double x = 0;
    double y = 0;

    static WindowInput press(WindowKey which, bool repeats = false) {
        return {Type::KeyPressed, which, repeats, 0, 0};
    }
    static WindowInput pointer(Type what, double atX, double atY) {
        return {what, WindowKey::Escape, false, atX, atY};
    }
};

struct WindowEvent {
    enum Type {
        Resized,        // the window, or its drawable, has a new size
        CloseRequested, // the user asked for the window to close (its close button)
        DisplayLost,    // the display server has gone (killed, or the session ended): it is closed
        Input,          // a key or the pointer, in `input`
    };
    // Implicit: an event is written as its type, or as the input it carries.
    WindowEvent(Type what) : type(what) {}
    WindowEvent(const WindowInput& given) : type(Input), input(given) {}
    Type type;
    WindowInput input;
};

// A colour renderbuffer to show, bound to GL_RENDERBUFFER in a context made for the window.
struct RenderbufferImage {
    GLuint name = 0;
    GLint width = 0;
    GLint height = 0;
    GLint internalFormat = 0;
};

// One on-screen window with an OpenGL ES 2.0 context of its own, the presenter context. One
// window at a time: it takes all of the window system's events.
class WindowBackend {
public:
    WindowBackend() = default;
    WindowBackend(const WindowBackend&) = delete;
    WindowBackend& operator=(const WindowBackend&) = delete;
    virtual ~WindowBackend() = default;

    // The window's size in points, and its drawable's in pixels (more on a dense display).
    virtual WindowSize size() const = 0;
    virtual WindowSize drawableSize() const = 0;
    // Refreshes per second of the display the window is on; 0 when the system does not say.
    virtual double refreshRate() const = 0;
    // Asks for a size in points; a Resized event comes once the window system has resized.
    virtual void requestSize(int width, int height) = 0;
    virtual void hide() = 0;
    virtual void setTitle(const std::string& title) = 0;
    // Fills the display the window is on, at its own resolution, or goes back to the window's
    // size from before; a Resized event comes once the window system has done it. Where no
    // window manager would do it, the window is sized to the display.
    virtual void setFullscreen(bool fullscreen) = 0;
    virtual bool isFullscreen() const = 0;
    // Takes the window system's pending events and hands those that concern the window to
    // `handle`, in the order they came. A key held down when the window opened is no event
    // until it has been let go and pressed again.
    virtual void processEvents(const std::function<void(WindowEvent)>& handle) = 0;

    // A context that shares the presenter context's objects, or null with one log line. Leaves
    // none of the window's contexts current.
    virtual std::unique_ptr<ContextBackend> makeContext() = 0;
    // Shows `image` of `context` (current, made for this window) in the window: the presenter
    // context takes it once the context's commands have run, copies it over the whole drawable
    // and swaps (with vsync where the display has it). `context` is current again afterwards,
    // with its GL state as it was. False when nothing could be shown.
    virtual bool present(ContextBackend& context, const RenderbufferImage& image) = 0;

    // For tests: present by the textured copy even where a blit is offered; whether presents
    // go through a blit; the native window (the X11 window's id under X11, else 0).
    virtual void setPresentsByTexturedCopy(bool textured) = 0;
    virtual bool presentsByBlit() const = 0;
    virtual std::uint64_t nativeWindow() const = 0;
};

namespace backend {

// The process.

// Writes one message (without its newline) as one line of the system log. Any thread.
void writeSystemLog(std::string_view message);
// The file of the loaded binary (the executable or a shared object) that holds `address`, as
// the system loaded it; "" when no binary holds it.
std::string binaryPathOf(const void* address);
// The file of the program's executable; "" when the system does not say.
std::string executablePath();
// Waits for the display's refresh due at `due` (a time gone by returns at once). The run loop
// paced in real time waits here every tick; a system whose main thread may not block (a
// browser) yields here until its next animation frame.
void waitForRefresh(std::chrono::steady_clock::time_point due);

// Offscreen contexts, which draw into framebuffer objects only.

// A new context, or null with one log line saying why.
std::unique_ptr<ContextBackend> makeOffscreenContext();
// Entry points of the offscreen implementation, for when no context is current.
void* offscreenProcAddress(const char* name);

// Windows.

// The display a window would open on, found by reaching it. Quiet: the caller decides what to
// say about it.
DisplayFound findDisplay();
// Opens a window on that display, or gives null with one log line (no window backend, no
// display, no OpenGL ES 2.0 for it). The backend may make contexts of its own current
// meanwhile; it leaves none of them current.
std::unique_ptr<WindowBackend> openWindow(const WindowRequest& request);
// For the platform's tests: the file the window backend is loaded from when the first window
// opens, in place of the one beside the platform library; "" goes back to that one. No effect
// once a backend is loaded, nor on a system whose windows come from no file of their own.
void setWindowBackendFile(std::string file);

} // namespace backend
} // namespace quillmere::platform

#endif
