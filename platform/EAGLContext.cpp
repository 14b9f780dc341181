#include "platform/EAGLContext.h"

#include "platform/CAEAGLLayer.h"
#include "platform/NSLog.h"
#include "platform/PlatformInternal.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES2/gl2ext.h>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string_view>

namespace quillmere::platform {
namespace {

// GL enums of OpenGL ES 3.0, used only on contexts that report 3.0 or later.
constexpr GLenum kReadFramebufferBinding = 0x8CAA;
constexpr GLenum kReadFramebuffer = 0x8CA8;
constexpr GLenum kPixelPackBuffer = 0x88EB;
constexpr GLenum kPixelPackBufferBinding = 0x88ED;
constexpr GLenum kPackRowLength = 0x0D02;
constexpr GLenum kPackSkipRows = 0x0D03;
constexpr GLenum kPackSkipPixels = 0x0D04;

bool hasWord(const char* list, std::string_view word) {
    if (list == nullptr)
        return false;
    std::string_view rest(list);
    while (!rest.empty()) {
        size_t end = rest.find(' ');
        if (rest.substr(0, end) == word)
            return true;
        if (end == std::string_view::npos)
            break;
        rest.remove_prefix(end + 1);
    }
    return false;
}

// The process's one surfaceless EGL display, initialised on first use and kept for the
// process: terminating it while another thread might still use a context is not worth the
// memory it returns at exit.
struct EglDisplay {
    EGLDisplay display = EGL_NO_DISPLAY;
    bool noConfigContext = false;
    EGLConfig config = nullptr;
};

const EglDisplay& eglDisplay() {
    static EglDisplay result;
    static std::once_flag once;
    std::call_once(once, [] {
        const char* clientExtensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
        auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
            eglGetProcAddress("eglGetPlatformDisplayEXT"));
        if (!hasWord(clientExtensions, "EGL_MESA_platform_surfaceless") ||
            getPlatformDisplay == nullptr) {
            NSLog("EGL: the surfaceless platform is not available");
            return;
        }
        EGLDisplay display =
            getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        EGLint major = 0;
        EGLint minor = 0;
        if (display == EGL_NO_DISPLAY || eglInitialize(display, &major, &minor) != EGL_TRUE) {
            NSLog("EGL: cannot initialise the surfaceless display (error 0x%x)", eglGetError());
            return;
        }
        const char* extensions = eglQueryString(display, EGL_EXTENSIONS);
        if (!hasWord(extensions, "EGL_KHR_surfaceless_context")) {
            NSLog("EGL: surfaceless contexts are not supported");
            return;
        }
        result.noConfigContext = hasWord(extensions, "EGL_KHR_no_config_context");
        if (!result.noConfigContext) {
            const EGLint attributes[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT, EGL_NONE};
            EGLint count = 0;
            if (eglChooseConfig(display, attributes, &result.config, 1, &count) != EGL_TRUE ||
                count < 1) {
                NSLog("EGL: no configuration for OpenGL ES 2.0");
                return;
            }
        }
        result.display = display;
    });
    return result;
}

class EglBackend final : public ContextBackend {
public:
    EglBackend(EGLDisplay display, EGLContext context) : display_(display), context_(context) {}
    ~EglBackend() override { eglDestroyContext(display_, context_); }
    bool makeCurrent() override {
        return eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_) == EGL_TRUE;
    }
    void releaseCurrent() override {
        eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    }
    void* procAddress(const char* name) override {
        return reinterpret_cast<void*>(eglGetProcAddress(name));
    }

private:
    EGLDisplay display_;
    EGLContext context_;
};

std::unique_ptr<ContextBackend> makeEglBackend() {
    const EglDisplay& egl = eglDisplay();
    if (egl.display == EGL_NO_DISPLAY)
        return nullptr;
    if (eglBindAPI(EGL_OPENGL_ES_API) != EGL_TRUE) {
        NSLog("EGL: OpenGL ES is not available (error 0x%x)", eglGetError());
        return nullptr;
    }
    const EGLint attributes[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
    EGLContext context =
        eglCreateContext(egl.display, egl.noConfigContext ? EGL_NO_CONFIG_KHR : egl.config,
                         EGL_NO_CONTEXT, attributes);
    if (context == EGL_NO_CONTEXT) {
        NSLog("EGL: cannot create an OpenGL ES 2.0 context (error 0x%x)", eglGetError());
        return nullptr;
    }
    return std::make_unique<EglBackend>(egl.display, context);
}

// Never destroyed: a window destroyed by a static destructor still reaches them.
std::mutex& factoryMutex() {
    static auto* mutex = new std::mutex;
    return *mutex;
}

OnScreenContextFactory& onScreenFactory() {
    static auto* factory = new OnScreenContextFactory;
    return *factory;
}

// The calling thread's current context. Not owned: a context that is destroyed while current
// stops being current in its destructor.
thread_local EAGLContext* tCurrent = nullptr;
thread_local std::weak_ptr<EAGLContext> tCurrentWeak;

// Saves the bindings a read or copy changes and puts them back when it goes.
class FramebufferBindingsSaver {
public:
    explicit FramebufferBindingsSaver(int glMajor) : glMajor_(glMajor) {
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &framebuffer_);
        glGetIntegerv(GL_RENDERBUFFER_BINDING, &renderbuffer_);
        glGetIntegerv(GL_PACK_ALIGNMENT, &packAlignment_);
        if (glMajor_ >= 3) {
            glGetIntegerv(kReadFramebufferBinding, &readFramebuffer_);
            glGetIntegerv(kPixelPackBufferBinding, &packBuffer_);
            if (packBuffer_ != 0)
                glBindBuffer(kPixelPackBuffer, 0);
            glGetIntegerv(kPackRowLength, &packRowLength_);
            glGetIntegerv(kPackSkipRows, &packSkipRows_);
            glGetIntegerv(kPackSkipPixels, &packSkipPixels_);
            glPixelStorei(kPackRowLength, 0);
            glPixelStorei(kPackSkipRows, 0);
            glPixelStorei(kPackSkipPixels, 0);
        }
    }
    ~FramebufferBindingsSaver() {
        glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(framebuffer_));
        if (glMajor_ >= 3) {
            glBindFramebuffer(kReadFramebuffer, static_cast<GLuint>(readFramebuffer_));
            if (packBuffer_ != 0)
                glBindBuffer(kPixelPackBuffer, static_cast<GLuint>(packBuffer_));
            glPixelStorei(kPackRowLength, packRowLength_);
            glPixelStorei(kPackSkipRows, packSkipRows_);
            glPixelStorei(kPackSkipPixels, packSkipPixels_);
        }
        glBindRenderbuffer(GL_RENDERBUFFER, static_cast<GLuint>(renderbuffer_));
        glPixelStorei(GL_PACK_ALIGNMENT, packAlignment_);
    }
    FramebufferBindingsSaver(const FramebufferBindingsSaver&) = delete;
    FramebufferBindingsSaver& operator=(const FramebufferBindingsSaver&) = delete;

private:
    int glMajor_;
    GLint framebuffer_ = 0;
    GLint readFramebuffer_ = 0;
    GLint renderbuffer_ = 0;
    GLint packAlignment_ = 4;
    GLint packBuffer_ = 0;
    GLint packRowLength_ = 0;
    GLint packSkipRows_ = 0;
    GLint packSkipPixels_ = 0;
};

} // namespace

void setOnScreenContextFactory(OnScreenContextFactory factory) {
    std::lock_guard lock(factoryMutex());
    onScreenFactory() = std::move(factory);
}

int currentGLMajorVersion() {
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    int major = 0;
    int minor = 0;
    if (version != nullptr && std::sscanf(version, "OpenGL ES %d.%d", &major, &minor) == 2)
        return major;
    return 2;
}

bool currentContextHasExtension(const char* name) {
    return hasWord(reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS)), name);
}

void releaseCurrentContextForPlatform() {
    if (tCurrent != nullptr)
        tCurrent->backend().releaseCurrent();
}

bool reinstateCurrentContext() {
    return tCurrent != nullptr && tCurrent->backend().makeCurrent();
}

bool readRenderbuffer(EAGLContext& context, GLuint renderbuffer, CAEAGLFrame& frame) {
    FramebufferBindingsSaver saved(context.glMajorVersion());
    glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
    GLint width = 0;
    GLint height = 0;
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_WIDTH, &width);
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_HEIGHT, &height);
    if (width <= 0 || height <= 0)
        return false;

    glBindFramebuffer(GL_FRAMEBUFFER, context.readFramebuffer());
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, renderbuffer);
    bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    if (complete) {
        // Read into the frame's own storage (kept from frame to frame) and turn it upside down
        // in place: GL's first row is the bottom one.
        const size_t rowBytes = static_cast<size_t>(width) * 4;
        frame.rgba.resize(rowBytes * static_cast<size_t>(height));
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, frame.rgba.data());
        thread_local std::vector<std::uint8_t> row;
        row.resize(rowBytes);
        std::uint8_t* pixels = frame.rgba.data();
        for (size_t top = 0, bottom = static_cast<size_t>(height) - 1; top < bottom;
             ++top, --bottom) {
            std::memcpy(row.data(), pixels + top * rowBytes, rowBytes);
            std::memcpy(pixels + top * rowBytes, pixels + bottom * rowBytes, rowBytes);
            std::memcpy(pixels + bottom * rowBytes, row.data(), rowBytes);
        }
        frame.width = width;
        frame.height = height;
    }
    // Detached at once, so a renderbuffer its owner deletes is not kept alive by this attachment.
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, 0);
    return complete;
}

} // namespace quillmere::platform

using quillmere::platform::ContextBackend;

EAGLContext::EAGLContext(std::unique_ptr<ContextBackend> backend) : backend_(std::move(backend)) {}

EAGLContext::~EAGLContext() {
    for (auto& [renderbuffer, layer] : layers_)
        layer->storageContext_.reset();
    if (quillmere::platform::tCurrent == this) {
        backend_->releaseCurrent();
        quillmere::platform::tCurrent = nullptr;
        quillmere::platform::tCurrentWeak.reset();
    }
}

std::shared_ptr<EAGLContext> EAGLContext::initWithAPI(int api) {
    if (api != kEAGLRenderingAPIOpenGLES2)
        return nullptr;
    std::unique_ptr<ContextBackend> backend;
    {
        std::lock_guard lock(quillmere::platform::factoryMutex());
        if (auto& factory = quillmere::platform::onScreenFactory())
            backend = factory();
    }
    if (!backend)
        backend = quillmere::platform::makeEglBackend();
    if (!backend)
        return nullptr;
    return std::make_shared<EAGLContext>(std::move(backend));
}

bool EAGLContext::setCurrentContext(const std::shared_ptr<EAGLContext>& context) {
    using quillmere::platform::tCurrent;
    using quillmere::platform::tCurrentWeak;
    if (tCurrent != nullptr && tCurrent != context.get())
        tCurrent->backend_->releaseCurrent();
    tCurrent = nullptr;
    tCurrentWeak.reset();
    if (!context)
        return true;
    if (!context->backend_->makeCurrent())
        return false;
    tCurrent = context.get();
    tCurrentWeak = context;
    return true;
}

std::shared_ptr<EAGLContext> EAGLContext::currentContext() {
    return quillmere::platform::tCurrentWeak.lock();
}

int EAGLContext::glMajorVersion() {
    if (glMajorVersion_ == 0)
        glMajorVersion_ = quillmere::platform::currentGLMajorVersion();
    return glMajorVersion_;
}

GLuint EAGLContext::readFramebuffer() {
    if (readFramebuffer_ == 0)
        glGenFramebuffers(1, &readFramebuffer_);
    return readFramebuffer_;
}

bool EAGLContext::renderbufferStorage(GLenum target, CAEAGLLayer* drawable) {
    if (target != GL_RENDERBUFFER || drawable == nullptr || quillmere::platform::tCurrent != this)
        return false;
    GLint bound = 0;
    glGetIntegerv(GL_RENDERBUFFER_BINDING, &bound);
    if (bound == 0)
        return false;
    const auto renderbuffer = static_cast<GLuint>(bound);

    GLenum format = GL_RGB565;
    if (drawable->colorFormat() == kEAGLColorFormatRGBA8)
        format = (glMajorVersion() >= 3 ||
                  quillmere::platform::currentContextHasExtension("GL_OES_rgb8_rgba8"))
                     ? GL_RGBA8_OES
                     : GL_RGBA4;
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &maxSize);
    GLsizei width = drawable->backingWidth();
    GLsizei height = drawable->backingHeight();
    if (width > maxSize || height > maxSize) {
        NSLog("EAGLContext: a drawable of %dx%d pixels exceeds the largest renderbuffer (%d)",
              width, height, maxSize);
        width = 0;
        height = 0;
    }
    // Even without a size the storage is replaced: a renderbuffer whose layer shrank to nothing
    // must not keep showing its old content.
    glRenderbufferStorage(GL_RENDERBUFFER, format, width, height);

    // Forget the layer's earlier renderbuffer, and any layer this renderbuffer had before.
    if (auto previous = drawable->storageContext_.lock()) {
        auto found = previous->layers_.find(drawable->storageRenderbuffer_);
        if (found != previous->layers_.end() && found->second == drawable)
            previous->layers_.erase(found);
    }
    auto [slot, inserted] = layers_.try_emplace(renderbuffer, drawable);
    if (!inserted && slot->second != drawable) {
        slot->second->storageContext_.reset();
        slot->second = drawable;
    }
    drawable->storageContext_ = weak_from_this();
    drawable->storageRenderbuffer_ = renderbuffer;

    if (width == 0 || height == 0)
        return false;
    GLint givenWidth = 0;
    GLint givenHeight = 0;
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_WIDTH, &givenWidth);
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_HEIGHT, &givenHeight);
    return givenWidth == width && givenHeight == height;
}

bool EAGLContext::presentRenderbuffer(GLenum target) {
    if (target != GL_RENDERBUFFER || quillmere::platform::tCurrent != this)
        return false;
    GLint bound = 0;
    glGetIntegerv(GL_RENDERBUFFER_BINDING, &bound);
    auto found = layers_.find(static_cast<GLuint>(bound));
    if (bound == 0 || found == layers_.end())
        return false;
    CAEAGLLayer& layer = *found->second;
    const auto renderbuffer = static_cast<GLuint>(bound);
    bool shown = false;
    if (layer.presenter_ != nullptr)
        shown = layer.presenter_->present(*this, renderbuffer, layer);
    if (!shown)
        shown = quillmere::platform::readRenderbuffer(*this, renderbuffer, layer.latestFrame_);
    if (shown) {
        ++layer.presentedFrames_;
        layer.latestFrame_.number = layer.presentedFrames_;
    }
    return shown;
}

void* EAGLGetProcAddress(const char* name) {
    if (name == nullptr || name[0] == '\0')
        return nullptr;
    if (quillmere::platform::tCurrent != nullptr)
        return quillmere::platform::tCurrent->backend().procAddress(name);
    return reinterpret_cast<void*>(eglGetProcAddress(name));
}
