// SPDX-License-Identifier: MIT
// The page's canvas as the one on-screen window. Its size in points is the canvas's CSS size,
// which the page lays out (it fills the browser window); its drawable is that times the
// device's pixel ratio, and the canvas's drawing buffer is kept at the drawable's size. Nothing
// tells the page's code when either changes, so each run-loop tick measures them and a change is
// a Resized event. The browser shows what was drawn once the code returns to it, at its own
// refresh: presenting copies the frame onto the canvas and swaps nothing.
#include "WebBackend.h"

#include <cmath>
#include <emscripten.h>
#include <emscripten/html5.h>
#include <memory>
#include <optional>
#include <string_view>

namespace quillmere::platform::web {
namespace {

// clang-format off
EM_JS(void, setPageTitle, (const char* title), { document.title = UTF8ToString(title); });

EM_JS(void, hideElement, (const char* selector), {
    var element = document.querySelector(UTF8ToString(selector));
    if (element)
        element.style.visibility = "hidden";
});

// The user's keys (on the whole page) and pointer (on the canvas), queued as they come for the
// run loop to take: the page's code runs only when the browser has drawn. Keys with Ctrl, Alt or
// the system's key are the browser's shortcuts, and so are Escape (it leaves full screen) and
// F11; Space and the arrows would scroll. A pointer is followed from its press on, wherever it
// goes (pointer capture); moves in one frame are one.
EM_JS(void, listenForInput, (const char* selector), {
    var canvas = document.querySelector(UTF8ToString(selector));
    var keys = [" ", "ArrowLeft", "ArrowRight", "f", "F", "s", "S", "h", "H", "?"];
    var input = { events: [], pointer: null, canvas: canvas };
    var push = function (type, key, repeat, event) {
        var box = canvas.getBoundingClientRect();
        var x = event ? event.clientX - box.left : 0;
        var y = event ? event.clientY - box.top : 0;
        var last = input.events[input.events.length - 1];
        if (type === 3 && last && last.type === 3)
            input.events.pop();
        input.events.push({ type: type, key: key, repeat: repeat, x: x, y: y });
    };
    input.onKey = function (event) {
        if (event.ctrlKey || event.altKey || event.metaKey || keys.indexOf(event.key) < 0)
            return;
        event.preventDefault();
        push(0, event.key, event.repeat, null);
    };
    input.onDown = function (event) {
        if (event.button !== 0 || input.pointer !== null)
            return;
        input.pointer = event.pointerId;
        canvas.setPointerCapture(event.pointerId);
        event.preventDefault();
        push(1, "", false, event);
    };
    input.onMove = function (event) {
        if (event.pointerId === input.pointer)
            push(2, "", false, event);
    };
    input.onUp = function (event) {
        if (event.pointerId !== input.pointer)
            return;
        input.pointer = null;
        push(3, "", false, event);
    };
    window.addEventListener("keydown", input.onKey);
    canvas.addEventListener("pointerdown", input.onDown);
    canvas.addEventListener("pointermove", input.onMove);
    canvas.addEventListener("pointerup", input.onUp);
    canvas.addEventListener("pointercancel", input.onUp);
    Module.quillmereInput = input;
});

EM_JS(void, stopListeningForInput, (), {
    var input = Module.quillmereInput;
    if (!input)
        return;
    window.removeEventListener("keydown", input.onKey);
    input.canvas.removeEventListener("pointerdown", input.onDown);
    input.canvas.removeEventListener("pointermove", input.onMove);
    input.canvas.removeEventListener("pointerup", input.onUp);
    input.canvas.removeEventListener("pointercancel", input.onUp);
    delete Module.quillmereInput;
});

// The next queued event: its kind (-1 when none is waiting; 0 a key, 1 to 3 the pointer pressed,
// moved and let go), its key's name into `key` (`size` bytes), whether it repeats, and where.
EM_JS(int, takeInput, (char* key, int size, int* repeat, double* x, double* y), {
    var input = Module.quillmereInput;
    if (!input || input.events.length === 0)
        return -1;
    var event = input.events.shift();
    stringToUTF8(event.key, key, size);
    HEAP32[repeat >> 2] = event.repeat ? 1 : 0;
    HEAPF64[x >> 3] = event.x;
    HEAPF64[y >> 3] = event.y;
    return event.type;
});

// Full screen is asked of the whole page, so what lies over the canvas stays; the browser grants
// it only shortly after the user's key press or click that asked.
EM_JS(void, askForFullscreen, (int fullscreen), {
    var page = document.documentElement;
    if (fullscreen && !document.fullscreenElement && page.requestFullscreen)
        page.requestFullscreen().catch(function () {});
    else if (!fullscreen && document.fullscreenElement)
        document.exitFullscreen().catch(function () {});
});

EM_JS(int, pageIsFullscreen, (), { return document.fullscreenElement ? 1 : 0; });
// clang-format on

// A key the page hands on, by the name the browser gives it.
std::optional<WindowKey> keyNamed(std::string_view name) {
    if (name == " ")
        return WindowKey::Space;
    if (name == "ArrowLeft")
        return WindowKey::LeftArrow;
    if (name == "ArrowRight")
        return WindowKey::RightArrow;
    if (name == "f" || name == "F")
        return WindowKey::F;
    if (name == "s" || name == "S")
        return WindowKey::S;
    if (name == "h" || name == "H")
        return WindowKey::H;
    if (name == "?")
        return WindowKey::QuestionMark;
    return std::nullopt;
}

// The next event the page queued, if any.
std::optional<WindowInput> nextInput(bool& more) {
    char key[16] = {};
    int repeat = 0;
    double x = 0;
    double y = 0;
    const int kind = takeInput(key, sizeof key, &repeat, &x, &y);
    more = kind >= 0;
    if (kind == 0) {
        const std::optional<WindowKey> named = keyNamed(key);
        return named ? std::optional(WindowInput::press(*named, repeat != 0)) : std::nullopt;
    }
    constexpr WindowInput::Type kPointer[] = {WindowInput::Type::PointerPressed,
                                              WindowInput::Type::PointerMoved,
                                              WindowInput::Type::PointerReleased};
    if (kind >= 1 && kind <= 3)
        return WindowInput::pointer(kPointer[kind - 1], x, y);
    return std::nullopt;
}

// The canvas takes one window at a time: a second would draw into the same context.
bool g_windowOpen = false;

int atLeastOne(double value) {
    const long rounded = std::lround(value);
    return rounded >= 1 ? static_cast<int>(rounded) : 1;
}

// The canvas's size as the page lays it out, and its drawable's: that size times the pixel
// ratio.
struct CanvasSizes {
    WindowSize points;
    WindowSize pixels;
};

CanvasSizes measureCanvas(bool highDPI) {
    double width = 0;
    double height = 0;
    emscripten_get_element_css_size(kPageCanvas, &width, &height);
    const double ratio = highDPI ? emscripten_get_device_pixel_ratio() : 1.0;
    return {{atLeastOne(width), atLeastOne(height)},
            {atLeastOne(width * ratio), atLeastOne(height * ratio)}};
}

class WebWindow final : public WindowBackend {
public:
    // The canvas's drawing buffer has `sizes.pixels` already, given before its context was made:
    // given after, the context's buffer would be made at the canvas's default size first, then
    // anew at the drawable's.
    WebWindow(std::shared_ptr<CanvasContext> gl, bool highDPI, CanvasSizes sizes)
        : gl_(std::move(gl)), highDPI_(highDPI), size_(sizes.points), drawable_(sizes.pixels) {
        g_windowOpen = true;
        listenForInput(kPageCanvas);
    }
    ~WebWindow() override {
        // The presenter's objects go with the window; the canvas keeps showing its last frame.
        const EMSCRIPTEN_WEBGL_CONTEXT_HANDLE current = emscripten_webgl_get_current_context();
        if (gl_->makeCurrent())
            presenter_.reset();
        emscripten_webgl_make_context_current(current == gl_->handle() ? 0 : current);
        stopListeningForInput();
        g_windowOpen = false;
    }

    WindowSize size() const override { return size_; }
    WindowSize drawableSize() const override { return drawable_; }
    // Browsers do not tell their display's rate; their animation frames follow it.
    double refreshRate() const override { return 0; }
    // The canvas is given that CSS size, which the page's layout then keeps.
    void requestSize(int width, int height) override {
        emscripten_set_element_css_size(kPageCanvas, width, height);
    }
    void hide() override { hideElement(kPageCanvas); }
    void setTitle(const std::string& title) override { setPageTitle(title.c_str()); }
    void setFullscreen(bool fullscreen) override { askForFullscreen(fullscreen ? 1 : 0); }
    bool isFullscreen() const override { return pageIsFullscreen() != 0; }
    // A page is closed by the browser, which asks nothing of it first: the events are resizes and
    // the user's input. A key held as the page opens comes as repeats: the browser saw it
    // pressed.
    void processEvents(const std::function<void(WindowEvent)>& handle) override {
        if (measure())
            handle(WindowEvent::Resized);
        for (bool more = true; more;) {
            if (std::optional<WindowInput> input = nextInput(more))
                handle(*input);
        }
    }
    std::unique_ptr<ContextBackend> makeContext() override {
        return std::make_unique<WebContext>(gl_, this);
    }
    bool present(ContextBackend&, const RenderbufferImage& image) override {
        return presenter_->copy(image, drawable_);
    }
    void setPresentsByTexturedCopy(bool) override {}
    bool presentsByBlit() const override { return presenter_->blits(); }
    std::uint64_t nativeWindow() const override { return 0; }

private:
    // Reads the canvas's size and the pixel ratio, and gives the drawing buffer the drawable's
    // size. True when either size changed.
    bool measure() {
        const auto [points, pixels] = measureCanvas(highDPI_);
        const bool resized = points.width != size_.width || points.height != size_.height ||
                             pixels.width != drawable_.width || pixels.height != drawable_.height;
        if (pixels.width != drawable_.width || pixels.height != drawable_.height)
            emscripten_set_canvas_element_size(kPageCanvas, pixels.width, pixels.height);
        size_ = points;
        drawable_ = pixels;
        return resized;
    }

    std::shared_ptr<CanvasContext> gl_;
    std::unique_ptr<WebPresenter> presenter_ =
        std::make_unique<WebPresenter>(gl_->webGLVersion() >= 2);
    bool highDPI_;
    WindowSize size_;
    WindowSize drawable_;
};

} // namespace
} // namespace quillmere::platform::web

namespace quillmere::platform::backend {

// The page's canvas is the one display there is.
DisplayFound findDisplay() {
    DisplayFound display;
    double width = 0;
    double height = 0;
    if (emscripten_get_element_css_size(web::kPageCanvas, &width, &height) !=
        EMSCRIPTEN_RESULT_SUCCESS) {
        display.reason =
            std::string("the page has no canvas (an element \"") + web::kPageCanvas + "\")";
        return display;
    }
    display.reachable = true;
    display.name = std::string("page's canvas ") + web::kPageCanvas;
    display.windowSystem = "web";
    return display;
}

std::unique_ptr<WindowBackend> openWindow(const WindowRequest& request) {
    if (web::g_windowOpen) {
        platformServices().log("UIWindow: the page's canvas already shows a window");
        return nullptr;
    }
    double width = 0;
    double height = 0;
    if (emscripten_get_element_css_size(web::kPageCanvas, &width, &height) !=
        EMSCRIPTEN_RESULT_SUCCESS) {
        platformServices().log(
            "UIWindow: the page has no canvas to show a window in (an element \"%s\")",
            web::kPageCanvas);
        return nullptr;
    }
    const web::CanvasSizes sizes = web::measureCanvas(request.highDPI);
    emscripten_set_canvas_element_size(web::kPageCanvas, sizes.pixels.width, sizes.pixels.height);
    std::shared_ptr<web::CanvasContext> gl = web::CanvasContext::onElement(web::kPageCanvas, true);
    if (!gl) {
        platformServices().log(
            "UIWindow: the browser gives the page's canvas no WebGL context (OpenGL ES 2.0)");
        return nullptr;
    }
    // Windows on other systems open at the size asked for; the page has laid its canvas out
    // already, and fullscreen needs the user's own gesture in a browser.
    web::setPageTitle(request.title.c_str());
    auto window = std::make_unique<web::WebWindow>(std::move(gl), request.highDPI, sizes);
    emscripten_webgl_make_context_current(0);
    return window;
}

// The page's canvas is the one window system: no window backend is loaded from a file.
void setWindowBackendFile(std::string) {}

} // namespace quillmere::platform::backend
