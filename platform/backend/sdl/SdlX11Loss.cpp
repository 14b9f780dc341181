// SPDX-License-Identifier: MIT
// An X11 window taken away from under the program (destroyed by another client: `xdotool
// windowclose`, or a window manager that kills rather than asks): the X server then answers
// every request about it with an error, and Xlib's default answer to an error is to print it
// and exit. Errors about a window of ours are its loss, not a fault: they are noted, and the
// window is closed as if its user had closed it. Every other error goes to the handler there
// was before.
//
// The X server itself gone (killed, or its machine's session ended): Xlib's answer to the broken
// connection is to print "X connection to :0 broken" and exit the process, leaving whatever it
// was writing half-made. On the connection SDL draws through, the loss is noted instead (libX11
// 1.7 and later let a program end such a connection its own way), and every later request on it
// fails at once, so the program ends its run as it sees fit; other connections keep Xlib's
// answer.
#include "SdlBackend.h"

#include <SDL_syswm.h>
#include <atomic>
#include <dlfcn.h>
#include <mutex>
#include <poll.h>
#include <set>

namespace quillmere::platform::sdl {
namespace {

using ErrorHandler = int (*)(Display*, XErrorEvent*);
using IOErrorHandler = int (*)(Display*);
using IOErrorExitHandler = void (*)(Display*, void*);

struct Windows {
    std::mutex mutex;
    std::set<unsigned long> ours; // X ids of the windows opened here; a lost one stays
    std::set<unsigned long> lost;
    ErrorHandler previous = nullptr;
    std::set<Display*> connections; // SDL's, on which a broken connection is a loss
    std::set<int> sockets;          // theirs
    std::set<void*> xcbConnections; // theirs, which Mesa uses directly
    std::atomic<bool> connectionLost{false};
    IOErrorHandler previousIO = nullptr;
};

Windows& windows() {
    static auto* all = new Windows; // lives to the very end: errors come during exit too
    return *all;
}

int onXError(Display* display, XErrorEvent* error) {
    Windows& all = windows();
    ErrorHandler previous = nullptr;
    {
        std::lock_guard lock(all.mutex);
        if (all.ours.count(error->resourceid) != 0) {
            all.lost.insert(error->resourceid);
            return 0;
        }
        previous = all.previous;
    }
    return previous ? previous(display, error) : 0;
}

// On a connection of SDL's the loss is noted and Xlib's message left unsaid; on another, the
// handler there was before says it (and Xlib exits).
int onXIOError(Display* display) {
    Windows& all = windows();
    IOErrorHandler previous = nullptr;
    {
        std::lock_guard lock(all.mutex);
        if (all.connections.count(display) != 0) {
            all.connectionLost = true;
            return 0;
        }
        previous = all.previousIO;
    }
    return previous ? previous(display) : 0;
}

// Where Xlib would exit, the connection's loss has been noted: return, and let Xlib fail every
// later request on it.
void onXIOErrorExit(Display*, void*) {
    windows().connectionLost = true;
}

// The X library SDL loaded: the backend looks its handlers up there rather than linking X, so
// it runs where there is none.
void* x11Library() {
    static void* const x11 = ::dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
    return x11;
}

template <typename F>
F x11Function(const char* name) {
    return x11Library() != nullptr ? reinterpret_cast<F>(::dlsym(x11Library(), name)) : nullptr;
}

void handleXErrors() {
    static const bool installed = [] {
        auto* setHandler = x11Function<ErrorHandler (*)(ErrorHandler)>("XSetErrorHandler");
        if (setHandler != nullptr) {
            windows().previous = setHandler(onXError);
        }
        return setHandler != nullptr;
    }();
    (void)installed;
}

// Takes the connection's loss on itself, where the X library lets it (libX11 1.7 and later).
void handleConnectionLoss(Display* display) {
    static auto* const setExitHandler =
        x11Function<void (*)(Display*, IOErrorExitHandler, void*)>("XSetIOErrorExitHandler");
    static auto* const setIOHandler =
        x11Function<IOErrorHandler (*)(IOErrorHandler)>("XSetIOErrorHandler");
    if (display == nullptr || setExitHandler == nullptr || setIOHandler == nullptr) {
        return;
    }
    std::lock_guard lock(windows().mutex);
    if (!windows().connections.insert(display).second) {
        return;
    }
    static auto* const connectionNumber = x11Function<int (*)(Display*)>("XConnectionNumber");
    if (connectionNumber != nullptr)
        windows().sockets.insert(connectionNumber(display));
    static auto* const xcbConnection =
        reinterpret_cast<void* (*)(Display*)>(::dlsym(RTLD_DEFAULT, "XGetXCBConnection"));
    if (xcbConnection != nullptr)
        windows().xcbConnections.insert(xcbConnection(display));
    setExitHandler(display, onXIOErrorExit, nullptr);
    static const IOErrorHandler previous = setIOHandler(onXIOError);
    windows().previousIO = previous;
}

} // namespace

unsigned long watchX11Window(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11)
        return 0;
    handleXErrors();
    handleConnectionLoss(info.info.x11.display);
    // The X events SDL does not turn into its own, DestroyNotify among them.
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    std::lock_guard lock(windows().mutex);
    windows().ours.insert(info.info.x11.window);
    return info.info.x11.window;
}

bool x11WindowLost(unsigned long window, const SDL_Event* event) {
    if (window == 0)
        return false;
    if (event != nullptr && event->type == SDL_SYSWMEVENT &&
        event->syswm.msg->subsystem == SDL_SYSWM_X11) {
        const XEvent& x = event->syswm.msg->msg.x11.event;
        if (x.type == DestroyNotify && x.xdestroywindow.window == window) {
            std::lock_guard lock(windows().mutex);
            windows().lost.insert(window);
        }
    }
    std::lock_guard lock(windows().mutex);
    return windows().lost.count(window) != 0;
}

// Xlib learns of the loss only when it next reads; Mesa's swap to a window, which writes to the
// same connection, would spin for many seconds on a dead one. So the socket is asked too: the
// server gone, it has hung up.
bool x11DisplayAnswers() {
    static auto* const sync = x11Function<int (*)(Display*, int)>("XSync");
    std::set<Display*> connections;
    {
        std::lock_guard lock(windows().mutex);
        connections = windows().connections;
    }
    for (Display* display : connections)
        if (sync != nullptr && !x11DisplayLost())
            sync(display, 0);
    return !x11DisplayLost();
}

bool x11DisplayLost() {
    Windows& all = windows();
    if (all.connectionLost)
        return true;
    std::lock_guard lock(all.mutex);
    for (const int socket : all.sockets) {
        pollfd ask{socket, POLLIN, 0};
        if (::poll(&ask, 1, 0) > 0 && (ask.revents & (POLLHUP | POLLERR)) != 0)
            all.connectionLost = true;
    }
    static auto* const hasError =
        reinterpret_cast<int (*)(void*)>(::dlsym(RTLD_DEFAULT, "xcb_connection_has_error"));
    for (void* connection : all.xcbConnections)
        if (hasError != nullptr && hasError(connection) != 0)
            all.connectionLost = true;
    return all.connectionLost;
}

} // namespace quillmere::platform::sdl
