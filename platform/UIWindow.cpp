// SPDX-License-Identifier: MIT
#include "platform/UIWindow.h"

#include "PlatformInternal.h"
#include "TestingInternal.h"
#include "platform/EAGLContext.h"
#include "platform/NSLog.h"
#include "platform/NSRunLoop.h"
#include "platform/backend/Backend.h"

#include <cmath>

using namespace quillmere::platform;

// An on-screen window: the backend's window, and where the layer shown in it presents.
class UIWindow::OnScreen final : public LayerPresenter {
public:
    explicit OnScreen(std::unique_ptr<WindowBackend> window) : window_(std::move(window)) {}
    WindowBackend& window() const { return *window_; }
    bool present(EAGLContext& context, GLuint renderbuffer, CAEAGLLayer& layer) override;

private:
    bool madeForThisWindow(const EAGLContext& context);
    void keepFrame(EAGLContext& context, GLuint renderbuffer, CAEAGLLayer& layer) const;

    std::unique_ptr<WindowBackend> window_;
    // Set at the first refusal, so a layer that presents every frame logs the reason once per
    // window.
    bool toldForeignContext_ = false;
};

bool UIWindow::OnScreen::present(EAGLContext& context, GLuint renderbuffer, CAEAGLLayer& layer) {
    // Checked before anything is read back or queued, so a refused frame leaves the layer's latest
    // frame untouched for its offscreen present.
    if (!madeForThisWindow(context))
        return false;
    // The storage as the layer gave it: asked of GL, every present would wait for the frame's
    // drawing to finish before it could queue the copy (a browser's GL answers from another
    // process).
    RenderbufferImage image;
    image.name = renderbuffer;
    image.width = layer.storageWidth_;
    image.height = layer.storageHeight_;
    image.internalFormat = static_cast<GLint>(layer.storageFormat_);
    if (image.width <= 0 || image.height <= 0)
        return false;
    // Done before the window presents, so the layer's latest frame is settled whatever the backend
    // then returns.
    keepFrame(context, renderbuffer, layer);
    return window_->present(ContextAccess::backend(context), image);
}

bool UIWindow::OnScreen::madeForThisWindow(const EAGLContext& context) {
    // Compared by address: the context must come from this very backend window, not merely from
    // one like it.
    if (ContextAccess::backend(context).window() == window_.get())
        return true;
    if (!toldForeignContext_) {
        toldForeignContext_ = true;
        NSLog("UIWindow: a layer's context was not made for this window (make the "
              "window before the context); its frames stay offscreen");
    }
    return false;
}

void UIWindow::OnScreen::keepFrame(EAGLContext& context, GLuint renderbuffer,
                                   CAEAGLLayer& layer) const {
    if (layer.keepsFrames()) {
        readRenderbuffer(context, renderbuffer, layer.latestFrame_);
    } else {
        // Counted, but without pixels: no stale image passes for this frame.
        dropPixels(layer.latestFrame_);
    }
}

namespace quillmere::platform {

// Gives the testing hooks at the end their way to a window's backend; null stands for an offscreen
// window.
class WindowAccess {
public:
    static WindowBackend* onScreen(const UIWindow& window) {
        return window.onScreen_ ? &window.onScreen_->window() : nullptr;
    }
};

namespace {

WindowRequest windowRequest(const std::string& title, CGSize size, UIWindowOptions options) {
    WindowRequest request;
    request.title = title;
    // Rounded to nearest and at least 1 each way: a width of 639.6 asks for 640, and 0, a negative
    // or a NaN for 1, since fmax passes over a NaN.
    request.width = static_cast<int>(std::lround(std::fmax(1.0, size.width)));
    request.height = static_cast<int>(std::lround(std::fmax(1.0, size.height)));
    request.resizable = options.resizable;
    request.highDPI = options.highDPI;
    request.fullscreen = options.fullscreen;
    return request;
}

// The backend's input as the platform API has it: the same keys, in the same order.
static_assert(static_cast<int>(UIKey::QuestionMark) == static_cast<int>(WindowKey::QuestionMark));
UIEvent uiEvent(const WindowInput& input) {
    // The backend's event type is the index, so the entries must stay in the order of that enum.
    constexpr UIEvent::Type kTypes[] = {UIEvent::Type::KeyPressed, UIEvent::Type::PointerPressed,
                                        UIEvent::Type::PointerMoved,
                                        UIEvent::Type::PointerReleased};
    return {kTypes[static_cast<int>(input.type)],
            static_cast<UIKey>(input.key),
            input.repeat,
            {input.x, input.y}};
}

// The current run loop ticks at the window's display's refresh, in real time.
void followDisplay(const WindowBackend& window) {
    NSRunLoop* runLoop = NSRunLoop::currentRunLoop();
    const double rate = window.refreshRate();
    // A display that gives no positive rate is taken to refresh 60 times a second.
    runLoop->setRefreshRate(rate > 0 ? rate : 60);
    runLoop->setPacing(NSRunLoop::Pacing::RealTime);
}

} // namespace
} // namespace quillmere::platform

UIWindow::UIWindow() {
    NSRunLoop* runLoop = NSRunLoop::currentRunLoop();
    // Events go first, so layout that their handlers ask for is done in the same tick. The
    // callback holds `this`, so the destructor must remove it, and must find the same run loop
    // current as here.
    tickObserver_ = runLoop->addTickObserver([this] {
        processEvents();
        layoutIfNeeded();
    });
}

UIWindow::~UIWindow() {
    NSRunLoop::currentRunLoop()->removeTickObserver(tickObserver_);
    // The order matters: the controller hears that its view disappears and the layer loses its
    // presenter while all of them still exist, and the controller goes before the backend window
    // that its contexts may have been made for.
    disappear();
    attachLayer(false);
    controller_.reset();
    if (onScreen_) {
        // The factory holds a bare pointer to the backend window, so it is cleared before that
        // window is destroyed.
        setOnScreenContextFactory(nullptr);
        onScreen_.reset();
    }
}

std::unique_ptr<UIWindow> UIWindow::initOffscreen(CGSize size, CGFloat scale) {
    std::unique_ptr<UIWindow> window(new UIWindow());
    window->bounds_ = CGRect{{0, 0}, size};
    // A zero, negative, infinite or NaN scale becomes 1.
    window->scale_ = scale > 0 && std::isfinite(scale) ? scale : 1;
    return window;
}

UIWindowDisplay UIWindow::onScreenDisplay() {
    const DisplayFound found = backend::findDisplay();
    return {found.reachable, found.name, found.reason};
}

std::unique_ptr<UIWindow> UIWindow::initOnScreen(const std::string& title, CGSize size,
                                                 UIWindowOptions options) {
    std::unique_ptr<WindowBackend> opened;
    {
        // Lasts only while the window is opened, so the thread's EAGLContext is current again for
        // everything after it, also when opening fails.
        CurrentContextAside aside;
        opened = backend::openWindow(windowRequest(title, size, options));
    }
    if (!opened)
        return nullptr;
    followDisplay(*opened);
    std::unique_ptr<UIWindow> window(new UIWindow());
    window->onScreen_ = std::make_unique<OnScreen>(std::move(opened));
    // Frames shown on screen are read back only once setKeepsFrames(true) asks for it.
    window->keepsFrames_ = false;
    WindowBackend* backendWindow = &window->onScreen_->window();
    // Contexts made from now on belong to this window, which is what madeForThisWindow() looks
    // for; those made earlier are refused there and present offscreen.
    setOnScreenContextFactory([backendWindow]() -> std::unique_ptr<ContextBackend> {
        CurrentContextAside aside;
        return backendWindow->makeContext();
    });
    window->updateGeometry();
    return window;
}

void UIWindow::updateGeometry() {
    if (!onScreen_)
        return;
    const WindowSize size = onScreen_->window().size();
    const WindowSize pixels = onScreen_->window().drawableSize();
    bounds_ = CGRectMake(0, 0, size.width, size.height);
    // Drawable pixels per unit of width: 1600 pixels across a width of 800 give 2. A width of 0
    // gives 1 rather than a division by zero.
    scale_ = size.width > 0 ? static_cast<CGFloat>(pixels.width) / size.width : 1;
}

void UIWindow::setRootViewController(std::unique_ptr<UIViewController> controller) {
    if (controller_) {
        disappear();
        attachLayer(false);
        controller_.reset();
    }
    // A null controller just empties the window, as show() then returns at once.
    controller_ = std::move(controller);
    show();
}

// The caller gets the controller with its view detached: window_ is null and a CAEAGLLayer has no
// presenter. The window is left without a controller, and null is returned when it had none.
std::unique_ptr<UIViewController> UIWindow::removeRootViewController() {
    disappear();
    attachLayer(false);
    return std::move(controller_);
}

void UIWindow::attachLayer(bool attach) {
    // isViewLoaded() is asked first because view() would itself load one, and attaching or
    // detaching must not.
    if (!controller_ || !controller_->isViewLoaded())
        return;
    UIView* view = controller_->view();
    view->window_ = attach ? this : nullptr;
    if (auto* layer = dynamic_cast<CAEAGLLayer*>(view->layer())) {
        layer->presenter_ = attach ? onScreen_.get() : nullptr;
        // A layer let go of keeps its frames again, whatever this window was set to.
        layer->setKeepsFrames(attach ? keepsFrames_ : true);
    }
}

void UIWindow::setKeepsFrames(bool keeps) {
    keepsFrames_ = keeps;
    // Only a view attached to this window is changed at once; for any other, `keepsFrames_` waits
    // until attachLayer() applies it.
    if (controller_ && controller_->isViewLoaded() && controller_->view()->window() == this) {
        if (auto* layer = dynamic_cast<CAEAGLLayer*>(controller_->view()->layer()))
            layer->setKeepsFrames(keeps);
    }
}

void UIWindow::show() {
    if (!controller_ || closed_)
        return;
    // Loaded as the window shows it: a view that makes its drawable and draws a frame as it is
    // created does so at the size it is shown at, not at the interface file's, and that frame
    // is read back only if the window keeps frames.
    UIView* view = controller_->loadViewIfNeeded(presentation());
    if (view == nullptr)
        return; // the controller has logged why
    view->setBounds(bounds_);
    view->layer()->setContentsScale(scale_);
    // Before viewWillAppear(), so a frame presented from there already goes to this window.
    attachLayer(true);
    controller_->viewWillAppear(false);
    appeared_ = true;
    // Marked by hand, since setBounds() marks the view only when the size differs and it may have
    // been loaded at this very size.
    view->setNeedsLayout();
    view->layoutIfNeeded();
}

void UIWindow::disappear() {
    // `appeared_` pairs each viewWillDisappear() with an earlier viewWillAppear(). It is cleared
    // before the call, so a window closed and then destroyed sends the message once.
    if (appeared_ && controller_) {
        appeared_ = false;
        controller_->viewWillDisappear(false);
    }
}

void UIWindow::resize(CGSize size) {
    if (onScreen_) {
        // This is only a request: `bounds_` changes when the backend reports a Resized event, and
        // processEvents() takes one up at once if it is already waiting.
        onScreen_->window().requestSize(static_cast<int>(std::lround(size.width)),
                                        static_cast<int>(std::lround(size.height)));
        processEvents();
        return;
    }
    bounds_ = CGRect{{0, 0}, size};
    if (controller_ && controller_->isViewLoaded()) {
        UIView* view = controller_->view();
        view->setBounds(bounds_);
        view->setNeedsLayout();
        view->layoutIfNeeded();
    }
}

void UIWindow::layoutIfNeeded() {
    // A view that is loaded but not on show, as after close(), keeps its mark and is not laid out.
    if (controller_ && controller_->isViewLoaded() && appeared_)
        controller_->view()->layoutIfNeeded();
}

void UIWindow::sendMemoryWarning() {
    if (controller_)
        controller_->didReceiveMemoryWarning();
}

void UIWindow::processEvents() {
    if (!onScreen_)
        return;
    // Handlers may close the window in the middle of a batch. close() only hides the backend
    // window, so the object delivering the events outlives the call.
    onScreen_->window().processEvents([this](const WindowEvent& event) {
        switch (event.type) {
        case WindowEvent::CloseRequested:
            close();
            break;
        case WindowEvent::DisplayLost:
            // Set before close(), so controller code that runs from there can already tell a lost
            // display from a close request.
            displayLost_ = true;
            close();
            break;
        case WindowEvent::Resized:
            followResize();
            break;
        case WindowEvent::Input:
            takeInput(uiEvent(event.input));
            break;
        }
    });
}

// Escape leaves full screen first; a repeat of it (the key held) does not go on to close.
void UIWindow::takeInput(const UIEvent& input) {
    if (input.type == UIEvent::Type::KeyPressed && input.key == UIKey::Escape) {
        if (input.repeat)
            return;
        if (isFullscreen())
            setFullscreen(false);
        else
            close();
    } else if (inputHandler_ && !closed_) {
        // Reached only while the window is open: input that follows a close in the same batch is
        // dropped.
        inputHandler_(input);
    }
}

void UIWindow::setInputHandler(std::function<void(const UIEvent&)> handler) {
    inputHandler_ = std::move(handler);
}

void UIWindow::setFullscreen(bool fullscreen) {
    if (onScreen_)
        onScreen_->window().setFullscreen(fullscreen);
}

bool UIWindow::isFullscreen() const {
    return onScreen_ && onScreen_->window().isFullscreen();
}

void UIWindow::setTitle(const std::string& title) {
    if (onScreen_)
        onScreen_->window().setTitle(title);
}

// The view takes the window's new size and scale, and is laid out at once once it has appeared.
void UIWindow::followResize() {
    updateGeometry();
    // A view not loaded yet needs nothing here: show() gives it the stored bounds and scale when
    // it loads it.
    if (!controller_ || !controller_->isViewLoaded())
        return;
    UIView* view = controller_->view();
    view->setBounds(bounds_);
    view->layer()->setContentsScale(scale_);
    view->setNeedsLayout();
    if (appeared_)
        view->layoutIfNeeded();
}

void UIWindow::close() {
    if (closed_)
        return;
    // Set first, so a close() called from viewWillDisappear() returns at once, and show() does
    // nothing from here on.
    closed_ = true;
    disappear();
    if (onScreen_)
        onScreen_->window().hide();
    if (stopsRunLoopOnClose_)
        NSRunLoop::currentRunLoop()->stop();
}

const CAEAGLFrame* UIWindow::latestFrame() const {
    // Asking for a frame never loads a view. The result is null without a loaded view or when its
    // layer is not a CAEAGLLayer; otherwise it points into that layer and lasts no longer than it
    // does.
    if (!controller_ || !controller_->isViewLoaded())
        return nullptr;
    auto* layer = dynamic_cast<CAEAGLLayer*>(controller_->view()->layer());
    return layer != nullptr ? &layer->latestFrame() : nullptr;
}

namespace quillmere::platform::testing {

void setPresentsByTexturedCopy(UIWindow& window, bool textured) {
    if (WindowBackend* onScreen = WindowAccess::onScreen(window))
        onScreen->setPresentsByTexturedCopy(textured);
}

bool presentsByBlit(const UIWindow& window) {
    const WindowBackend* onScreen = WindowAccess::onScreen(window);
    // False for an offscreen window too, which has no backend to ask.
    return onScreen != nullptr && onScreen->presentsByBlit();
}

std::uint64_t x11Window(const UIWindow& window) {
    const WindowBackend* onScreen = WindowAccess::onScreen(window);
    return onScreen != nullptr ? onScreen->nativeWindow() : 0;
}

void setWindowBackendFile(std::string file) {
    backend::setWindowBackendFile(std::move(file));
}

} // namespace quillmere::platform::testing
