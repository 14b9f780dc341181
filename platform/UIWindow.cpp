#include "platform/UIWindow.h"

#include "platform/EAGLContext.h"
#include "platform/NSLog.h"
#include "platform/NSRunLoop.h"
#include "platform/PlatformInternal.h"

#include <GLES2/gl2ext.h>
#include <SDL.h>
#include <SDL_syswm.h>
#include <cmath>

namespace quillmere::platform {
namespace {

constexpr GLenum kReadFramebuffer = 0x8CA8;
constexpr GLenum kDrawFramebuffer = 0x8CA9;
using BlitFramebuffer = void (*)(GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLbitfield,
                                 GLenum);

// The SDL window, shared with the contexts made for it, which must not touch it once it is
// gone.
struct WindowHandle {
    SDL_Window* window = nullptr;
};

class SdlContextBackend final : public ContextBackend {
public:
    SdlContextBackend(std::shared_ptr<WindowHandle> window, SDL_GLContext context,
                      const void* owner)
        : window_(std::move(window)), context_(context), owner_(owner) {}
    ~SdlContextBackend() override { SDL_GL_DeleteContext(context_); }
    bool makeCurrent() override {
        auto window = window_.lock();
        return window && SDL_GL_MakeCurrent(window->window, context_) == 0;
    }
    void releaseCurrent() override {
        auto window = window_.lock();
        SDL_GL_MakeCurrent(window ? window->window : nullptr, nullptr);
    }
    void* procAddress(const char* name) override { return SDL_GL_GetProcAddress(name); }
    const void* window() const override { return window_.expired() ? nullptr : owner_; }

private:
    std::weak_ptr<WindowHandle> window_;
    SDL_GLContext context_;
    const void* owner_;
};

GLuint compileShader(GLenum stage, const char* source) {
    GLuint shader = glCreateShader(stage);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok != GL_TRUE) {
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

// SDL's video and its GL library stay up from the first on-screen window to the end of the
// process: contexts may outlive their window, and a GL driver unloaded and loaded again for each
// window costs time and leaves its allocations unaccounted for.
bool startVideo() {
    static bool started = [] {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            NSLog("UIWindow: no display for a window: %s", SDL_GetError());
            return false;
        }
        if (SDL_GL_LoadLibrary(nullptr) != 0) {
            NSLog("UIWindow: no OpenGL ES library for a window: %s", SDL_GetError());
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
            return false;
        }
        return true;
    }();
    return started;
}

// After the platform used a GL context of the window's, the thread's own current context.
void putBackCurrentContext(SDL_Window* window) {
    SDL_GL_MakeCurrent(window, nullptr);
    reinstateCurrentContext();
}

} // namespace
} // namespace quillmere::platform

using namespace quillmere::platform;

struct UIWindow::OnScreen final : LayerPresenter {
    UIWindow* owner = nullptr;
    std::shared_ptr<WindowHandle> handle;
    SDL_GLContext presenter = nullptr;
    BlitFramebuffer blit = nullptr;
    bool forceTexturedCopy = false;
    bool toldForeignContext = false;
    // Objects of the presenter context.
    GLuint framebuffer = 0;
    GLuint texture = 0;
    GLint textureWidth = 0;
    GLint textureHeight = 0;
    GLenum textureFormat = 0;
    GLuint program = 0;
    GLuint quad = 0;

    ~OnScreen() override {
        if (presenter != nullptr) {
            SDL_GL_DeleteContext(presenter);
        }
        if (handle && handle->window != nullptr)
            SDL_DestroyWindow(handle->window);
        handle.reset();
    }

    SDL_Window* window() const { return handle->window; }

    bool makePresenterCurrent() { return SDL_GL_MakeCurrent(window(), presenter) == 0; }

    bool buildTexturedCopy() {
        if (program != 0)
            return true;
        GLuint vs = compileShader(GL_VERTEX_SHADER, "attribute vec2 position;\n"
                                                    "varying vec2 texcoord;\n"
                                                    "void main() {\n"
                                                    "    texcoord = position * 0.5 + 0.5;\n"
                                                    "    gl_Position = vec4(position, 0.0, 1.0);\n"
                                                    "}\n");
        GLuint fs = compileShader(GL_FRAGMENT_SHADER,
                                  "precision mediump float;\n"
                                  "uniform sampler2D image;\n"
                                  "varying vec2 texcoord;\n"
                                  "void main() { gl_FragColor = texture2D(image, texcoord); }\n");
        if (vs == 0 || fs == 0) {
            glDeleteShader(vs);
            glDeleteShader(fs);
            return false;
        }
        program = glCreateProgram();
        glAttachShader(program, vs);
        glAttachShader(program, fs);
        glBindAttribLocation(program, 0, "position");
        glLinkProgram(program);
        glDeleteShader(vs);
        glDeleteShader(fs);
        GLint ok = GL_FALSE;
        glGetProgramiv(program, GL_LINK_STATUS, &ok);
        if (ok != GL_TRUE) {
            glDeleteProgram(program);
            program = 0;
            return false;
        }
        glUseProgram(program);
        glUniform1i(glGetUniformLocation(program, "image"), 0);
        const GLfloat corners[] = {-1, -1, 1, -1, -1, 1, 1, 1};
        glGenBuffers(1, &quad);
        glBindBuffer(GL_ARRAY_BUFFER, quad);
        glBufferData(GL_ARRAY_BUFFER, sizeof corners, corners, GL_STATIC_DRAW);
        glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
        glEnableVertexAttribArray(0);
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        return true;
    }

    bool present(EAGLContext& context, GLuint renderbuffer, CAEAGLLayer& layer) override {
        if (context.backend().window() != this) {
            if (!toldForeignContext) {
                toldForeignContext = true;
                NSLog("UIWindow: a layer's context was not made for this window (make the "
                      "window before the context); its frames stay offscreen");
            }
            return false;
        }
        GLint width = 0;
        GLint height = 0;
        GLint internalFormat = 0;
        glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_WIDTH, &width);
        glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_HEIGHT, &height);
        glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_INTERNAL_FORMAT,
                                     &internalFormat);
        if (width <= 0 || height <= 0)
            return false;
        if (owner->keepsFrames_) {
            readRenderbuffer(context, renderbuffer, layer.latestFrame_);
        } else {
            // Counted, but without pixels: no stale image passes for this frame.
            layer.latestFrame_.width = 0;
            layer.latestFrame_.height = 0;
            layer.latestFrame_.rgba.clear();
        }
        // The presenter context sees the frame once this context's commands have run.
        glFlush();
        if (!makePresenterCurrent()) {
            context.backend().makeCurrent();
            return false;
        }
        int drawableWidth = 0;
        int drawableHeight = 0;
        SDL_GL_GetDrawableSize(window(), &drawableWidth, &drawableHeight);
        if (framebuffer == 0)
            glGenFramebuffers(1, &framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                                  renderbuffer);
        bool shown = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        if (shown && blit != nullptr && !forceTexturedCopy) {
            glBindFramebuffer(kReadFramebuffer, framebuffer);
            glBindFramebuffer(kDrawFramebuffer, 0);
            const bool scaled = width != drawableWidth || height != drawableHeight;
            blit(0, 0, width, height, 0, 0, drawableWidth, drawableHeight, GL_COLOR_BUFFER_BIT,
                 scaled ? GL_LINEAR : GL_NEAREST);
        } else if (shown && buildTexturedCopy()) {
            // Texture storage in the renderbuffer's own colour channels, made again only when
            // its size or format changes.
            const GLenum format = internalFormat == GL_RGB565 ? GL_RGB : GL_RGBA;
            glActiveTexture(GL_TEXTURE0);
            glBindTexture(GL_TEXTURE_2D, texture);
            if (width != textureWidth || height != textureHeight || format != textureFormat) {
                glCopyTexImage2D(GL_TEXTURE_2D, 0, format, 0, 0, width, height, 0);
                textureWidth = width;
                textureHeight = height;
                textureFormat = format;
            } else {
                glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, width, height);
            }
            glBindFramebuffer(GL_FRAMEBUFFER, 0);
            glViewport(0, 0, drawableWidth, drawableHeight);
            glUseProgram(program);
            glBindBuffer(GL_ARRAY_BUFFER, quad);
            glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
            glEnableVertexAttribArray(0);
            glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        } else {
            shown = false;
        }
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, 0);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        if (shown)
            SDL_GL_SwapWindow(window());
        context.backend().makeCurrent();
        return shown;
    }
};

UIWindow::UIWindow() {
    NSRunLoop* runLoop = NSRunLoop::currentRunLoop();
    tickObserver_ = runLoop->addTickObserver([this] {
        processEvents();
        layoutIfNeeded();
    });
}

UIWindow::~UIWindow() {
    NSRunLoop::currentRunLoop()->removeTickObserver(tickObserver_);
    disappear();
    attachLayer(false);
    controller_.reset();
    if (onScreen_) {
        setOnScreenContextFactory(nullptr);
        onScreen_.reset();
    }
}

std::unique_ptr<UIWindow> UIWindow::initOffscreen(CGSize size, CGFloat scale) {
    std::unique_ptr<UIWindow> window(new UIWindow());
    window->bounds_ = CGRect{{0, 0}, size};
    window->scale_ = scale > 0 && std::isfinite(scale) ? scale : 1;
    return window;
}

std::unique_ptr<UIWindow> UIWindow::initOnScreen(const std::string& title, CGSize size,
                                                 UIWindowOptions options) {
    // SDL makes GL contexts current while it starts and while it opens the window; the
    // thread's own context steps aside for that and comes back however this ends.
    releaseCurrentContextForPlatform();
    struct PutBack {
        ~PutBack() {
            SDL_GL_MakeCurrent(nullptr, nullptr);
            reinstateCurrentContext();
        }
    } putBack;
    if (!startVideo())
        return nullptr;
    std::unique_ptr<UIWindow> window(new UIWindow());
    auto screen = std::make_unique<OnScreen>();
    screen->owner = window.get();
    screen->handle = std::make_shared<WindowHandle>();

    SDL_GL_ResetAttributes();
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 0);
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN;
    if (options.resizable)
        flags |= SDL_WINDOW_RESIZABLE;
    if (options.highDPI)
        flags |= SDL_WINDOW_ALLOW_HIGHDPI;
    if (options.fullscreen)
        flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    const int width = static_cast<int>(std::lround(std::fmax(1.0, size.width)));
    const int height = static_cast<int>(std::lround(std::fmax(1.0, size.height)));
    screen->handle->window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_UNDEFINED,
                                              SDL_WINDOWPOS_UNDEFINED, width, height, flags);
    if (screen->handle->window == nullptr) {
        NSLog("UIWindow: cannot open a window: %s", SDL_GetError());
        return nullptr;
    }
    screen->presenter = SDL_GL_CreateContext(screen->handle->window);
    if (screen->presenter == nullptr) {
        NSLog("UIWindow: no OpenGL ES 2.0 context for the window: %s", SDL_GetError());
        return nullptr;
    }
    SDL_GL_SetSwapInterval(1); // where the display has no vsync, presents are paced by the run loop
    // Never an OpenGL ES 3 entry point on a 2.0 context: the blit of 3.0, or that of an
    // extension, or none (the textured copy).
    if (currentGLMajorVersion() >= 3)
        screen->blit =
            reinterpret_cast<BlitFramebuffer>(SDL_GL_GetProcAddress("glBlitFramebuffer"));
    else if (currentContextHasExtension("GL_NV_framebuffer_blit"))
        screen->blit =
            reinterpret_cast<BlitFramebuffer>(SDL_GL_GetProcAddress("glBlitFramebufferNV"));
    else if (currentContextHasExtension("GL_ANGLE_framebuffer_blit"))
        screen->blit =
            reinterpret_cast<BlitFramebuffer>(SDL_GL_GetProcAddress("glBlitFramebufferANGLE"));

    SDL_DisplayMode mode{};
    NSRunLoop* runLoop = NSRunLoop::currentRunLoop();
    int display = SDL_GetWindowDisplayIndex(screen->handle->window);
    runLoop->setRefreshRate(display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0 &&
                                    mode.refresh_rate > 0
                                ? mode.refresh_rate
                                : 60);
    runLoop->setPacing(NSRunLoop::Pacing::RealTime);

    OnScreen* raw = screen.get();
    std::weak_ptr<WindowHandle> handle = screen->handle;
    setOnScreenContextFactory([raw, handle]() -> std::unique_ptr<ContextBackend> {
        auto shared = handle.lock();
        if (!shared)
            return nullptr;
        releaseCurrentContextForPlatform();
        if (SDL_GL_MakeCurrent(shared->window, raw->presenter) != 0) {
            putBackCurrentContext(shared->window);
            return nullptr;
        }
        SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 1);
        SDL_GLContext context = SDL_GL_CreateContext(shared->window);
        SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 0);
        if (context == nullptr) {
            NSLog("UIWindow: cannot create an OpenGL ES 2.0 context: %s", SDL_GetError());
            putBackCurrentContext(shared->window);
            return nullptr;
        }
        auto backend = std::make_unique<SdlContextBackend>(shared, context, raw);
        putBackCurrentContext(shared->window);
        return backend;
    });
    window->onScreen_ = std::move(screen);
    window->updateGeometry();
    return window;
}

void UIWindow::updateGeometry() {
    if (!onScreen_)
        return;
    int width = 0;
    int height = 0;
    int pixelsWide = 0;
    int pixelsHigh = 0;
    SDL_GetWindowSize(onScreen_->window(), &width, &height);
    SDL_GL_GetDrawableSize(onScreen_->window(), &pixelsWide, &pixelsHigh);
    bounds_ = CGRectMake(0, 0, width, height);
    scale_ = width > 0 ? static_cast<CGFloat>(pixelsWide) / width : 1;
}

void UIWindow::setRootViewController(std::unique_ptr<UIViewController> controller) {
    if (controller_) {
        disappear();
        attachLayer(false);
        controller_.reset();
    }
    controller_ = std::move(controller);
    show();
}

std::unique_ptr<UIViewController> UIWindow::removeRootViewController() {
    disappear();
    attachLayer(false);
    return std::move(controller_);
}

void UIWindow::attachLayer(bool attach) {
    if (!controller_ || !controller_->isViewLoaded())
        return;
    UIView* view = controller_->view();
    view->window_ = attach ? this : nullptr;
    if (auto* layer = dynamic_cast<CAEAGLLayer*>(view->layer()))
        layer->presenter_ = attach ? onScreen_.get() : nullptr;
}

void UIWindow::show() {
    if (!controller_ || closed_)
        return;
    UIView* view = controller_->view();
    if (view == nullptr)
        return; // the controller has logged why
    view->setBounds(bounds_);
    view->layer()->setContentsScale(scale_);
    attachLayer(true);
    controller_->viewWillAppear(false);
    appeared_ = true;
    view->setNeedsLayout();
    view->layoutIfNeeded();
}

void UIWindow::disappear() {
    if (appeared_ && controller_) {
        appeared_ = false;
        controller_->viewWillDisappear(false);
    }
}

void UIWindow::resize(CGSize size) {
    if (onScreen_) {
        SDL_SetWindowSize(onScreen_->window(), static_cast<int>(std::lround(size.width)),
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
    const Uint32 windowID = SDL_GetWindowID(onScreen_->window());
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) {
        if (event.type == SDL_QUIT) {
            close();
        } else if (event.type == SDL_KEYDOWN && event.key.windowID == windowID &&
                   event.key.keysym.sym == SDLK_ESCAPE) {
            close();
        } else if (event.type == SDL_WINDOWEVENT && event.window.windowID == windowID) {
            if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
                close();
            } else if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
                updateGeometry();
                if (controller_ && controller_->isViewLoaded()) {
                    UIView* view = controller_->view();
                    view->setBounds(bounds_);
                    view->layer()->setContentsScale(scale_);
                    view->setNeedsLayout();
                    if (appeared_)
                        view->layoutIfNeeded();
                }
            }
        }
    }
}

void UIWindow::close() {
    if (closed_)
        return;
    closed_ = true;
    disappear();
    if (onScreen_)
        SDL_HideWindow(onScreen_->window());
    if (stopsRunLoopOnClose_)
        NSRunLoop::currentRunLoop()->stop();
}

const CAEAGLFrame* UIWindow::latestFrame() const {
    if (!controller_ || !controller_->isViewLoaded())
        return nullptr;
    auto* layer = dynamic_cast<CAEAGLLayer*>(controller_->view()->layer());
    return layer != nullptr ? &layer->latestFrame() : nullptr;
}

void UIWindow::setPresentsByTexturedCopy(bool textured) {
    if (onScreen_)
        onScreen_->forceTexturedCopy = textured;
}

bool UIWindow::presentsByBlit() const {
    return onScreen_ && onScreen_->blit != nullptr && !onScreen_->forceTexturedCopy;
}

std::uint64_t UIWindow::x11Window() const {
    if (!onScreen_)
        return 0;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(onScreen_->window(), &info) != SDL_TRUE ||
        info.subsystem != SDL_SYSWM_X11)
        return 0;
    return static_cast<std::uint64_t>(info.info.x11.window);
}
