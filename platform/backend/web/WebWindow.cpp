// SPDX-License-Identifier: MIT
// The page's canvas as the one on-screen window. Its size in points is the canvas's CSS size,
// which the page lays out (it fills the browser window); its drawable is that times the
// device's pixel ratio, and the canvas's drawing buffer is kept at the drawable's size. Nothing
// tells the page's code when either changes, so each run-loop tick measures them and a change is
// a Resized event. The browser shows what was drawn once the code returns to it, at its own
// refresh: presenting copies the frame onto the canvas and swaps nothing.
#include "platform/NSLog.h"
#include "platform/backend/web/WebBackend.h"

#include <cmath>
#include <emscripten.h>
#include <emscripten/html5.h>
#include <memory>

namespace quillmere::platform::web {
namespace {

// clang-format off
EM_JS(void, setPageTitle, (const char* title), { document.title = UTF8ToString(title); });

EM_JS(void, hideElement, (const char* selector), {
    var element = document.querySelector(UTF8ToString(selector));
    if (element)
        element.style.visibility = "hidden";
});
// clang-format on

// The canvas takes one window at a time: a second would draw into the same context.
bool g_windowOpen = false;

int atLeastOne(double value) {
    const long rounded = std::lround(value);
    return rounded >= 1 ? static_cast<int>(rounded) : 1;
}

class WebWindow final : public WindowBackend {
public:
    WebWindow(std::shared_ptr<CanvasContext> gl, bool highDPI)
        : gl_(std::move(gl)), highDPI_(highDPI) {
        g_windowOpen = true;
        measure();
    }
    ~WebWindow() override {
        // The presenter's objects go with the window; the canvas keeps showing its last frame.
        const EMSCRIPTEN_WEBGL_CONTEXT_HANDLE current = emscripten_webgl_get_current_context();
        if (gl_->makeCurrent())
            presenter_.reset();
        emscripten_webgl_make_context_current(current == gl_->handle() ? 0 : current);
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
    // A page is closed by the browser, which asks nothing of it first: the only event is a
    // resize.
    void processEvents(const std::function<void(WindowEvent)>& handle) override {
        if (measure())
            handle(WindowEvent::Resized);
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
        double width = 0;
        double height = 0;
        emscripten_get_element_css_size(kPageCanvas, &width, &height);
        const double ratio = highDPI_ ? emscripten_get_device_pixel_ratio() : 1.0;
        const WindowSize points{atLeastOne(width), atLeastOne(height)};
        const WindowSize pixels{atLeastOne(width * ratio), atLeastOne(height * ratio)};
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
        NSLog("UIWindow: the page's canvas already shows a window");
        return nullptr;
    }
    double width = 0;
    double height = 0;
    if (emscripten_get_element_css_size(web::kPageCanvas, &width, &height) !=
        EMSCRIPTEN_RESULT_SUCCESS) {
        NSLog("UIWindow: the page has no canvas to show a window in (an element \"%s\")",
              web::kPageCanvas);
        return nullptr;
    }
    std::shared_ptr<web::CanvasContext> gl = web::CanvasContext::onElement(web::kPageCanvas, true);
    if (!gl) {
        NSLog("UIWindow: the browser gives the page's canvas no WebGL context (OpenGL ES 2.0)");
        return nullptr;
    }
    // Windows on other systems open at the size asked for; the page has laid its canvas out
    // already, and fullscreen needs the user's own gesture in a browser.
    web::setPageTitle(request.title.c_str());
    auto window = std::make_unique<web::WebWindow>(std::move(gl), request.highDPI);
    emscripten_webgl_make_context_current(0);
    return window;
}

} // namespace quillmere::platform::backend
