// SPDX-License-Identifier: MIT
#include "platform/EAGLContext.h"

#include "PlatformInternal.h"
#include "platform/CAEAGLLayer.h"
#include "platform/NSLog.h"
#include "platform/backend/Backend.h"

#include <GLES2/gl2ext.h>
#include <cstdio>
#include <mutex>

namespace quillmere::platform {
namespace {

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

// A drawable larger than any renderbuffer gets none (with a log line), rather than a size GL
// refuses with an error.
void fitLargestRenderbuffer(GLsizei& width, GLsizei& height) {
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &maxSize);
    if (width > maxSize || height > maxSize) {
        NSLog("EAGLContext: a drawable of %dx%d pixels exceeds the largest renderbuffer (%d)",
              width, height, maxSize);
        width = 0;
        height = 0;
    }
}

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

CurrentContextAside::CurrentContextAside() {
    if (tCurrent != nullptr)
        ContextAccess::backend(*tCurrent).releaseCurrent();
}

CurrentContextAside::~CurrentContextAside() {
    if (tCurrent != nullptr)
        ContextAccess::backend(*tCurrent).makeCurrent();
}

int ContextAccess::glMajorVersion(EAGLContext& context) {
    return context.glMajorVersion();
}

GLuint ContextAccess::readFramebuffer(EAGLContext& context) {
    return context.readFramebuffer();
}

} // namespace quillmere::platform

using quillmere::platform::ContextBackend;

EAGLContext::EAGLContext(std::unique_ptr<ContextBackend> backend) : backend_(std::move(backend)) {}

EAGLContext::~EAGLContext() {
    for (auto& [renderbuffer, layer] : layers_)
        layer->storageContext_.reset();
    deleteReadFramebuffer();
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
        backend = quillmere::platform::backend::makeOffscreenContext();
    if (!backend)
        return nullptr;
    return std::shared_ptr<EAGLContext>(new EAGLContext(std::move(backend)));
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

// Framebuffers are never shared, yet the read framebuffer is deleted rather than left to go with
// the GL context: a page's contexts for its canvas are all one WebGL context, which outlives
// each of them. A context whose window is gone is still made current (on no surface) for it.
void EAGLContext::deleteReadFramebuffer() {
    if (readFramebuffer_ == 0)
        return;
    if (quillmere::platform::tCurrent == this) {
        glDeleteFramebuffers(1, &readFramebuffer_);
        return;
    }
    quillmere::platform::CurrentContextAside aside;
    if (backend_->makeCurrent()) {
        glDeleteFramebuffers(1, &readFramebuffer_);
        backend_->releaseCurrent();
    }
}

bool EAGLContext::renderbufferStorage(GLenum target, CAEAGLLayer* drawable) {
    if (target != GL_RENDERBUFFER || drawable == nullptr || quillmere::platform::tCurrent != this)
        return false;
    GLint bound = 0;
    glGetIntegerv(GL_RENDERBUFFER_BINDING, &bound);
    if (bound == 0)
        return false;
    const auto renderbuffer = static_cast<GLuint>(bound);
    const GLenum format = colorStorageFormat(*drawable);
    GLsizei width = drawable->backingWidth();
    GLsizei height = drawable->backingHeight();
    quillmere::platform::fitLargestRenderbuffer(width, height);
    // Even without a size the storage is replaced: a renderbuffer whose layer shrank to nothing
    // must not keep showing its old content.
    glRenderbufferStorage(GL_RENDERBUFFER, format, width, height);
    recordStorage(renderbuffer, *drawable);
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_WIDTH, &drawable->storageWidth_);
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_HEIGHT,
                                 &drawable->storageHeight_);
    drawable->storageFormat_ = format;
    return width != 0 && height != 0 && drawable->storageWidth_ == width &&
           drawable->storageHeight_ == height;
}

GLenum EAGLContext::colorStorageFormat(const CAEAGLLayer& drawable) {
    if (drawable.colorFormat() != kEAGLColorFormatRGBA8)
        return GL_RGB565;
    if (glMajorVersion() >= 3 || EAGLHasExtension("GL_OES_rgb8_rgba8"))
        return GL_RGBA8_OES;
    // Without 8-bit renderbuffers (WebGL 1 has none), half-float ones still keep every 8-bit
    // value, where 4 bits a channel would band every gradient of the scene.
    if (EAGLHasExtension("GL_EXT_color_buffer_half_float"))
        return GL_RGBA16F_EXT;
    return GL_RGBA4;
}

// Forgets the layer's earlier renderbuffer, and any layer this renderbuffer had before.
void EAGLContext::recordStorage(GLuint renderbuffer, CAEAGLLayer& drawable) {
    if (auto previous = drawable.storageContext_.lock()) {
        auto found = previous->layers_.find(drawable.storageRenderbuffer_);
        if (found != previous->layers_.end() && found->second == &drawable)
            previous->layers_.erase(found);
    }
    auto [slot, inserted] = layers_.try_emplace(renderbuffer, &drawable);
    if (!inserted && slot->second != &drawable) {
        slot->second->storageContext_.reset();
        slot->second = &drawable;
    }
    drawable.storageContext_ = weak_from_this();
    drawable.storageRenderbuffer_ = renderbuffer;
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
    // A frame its window could not take stays offscreen, read back whatever the window keeps:
    // it is shown nowhere else.
    if (!shown && (layer.keepsFrames_ || layer.presenter_ != nullptr))
        shown = quillmere::platform::readRenderbuffer(*this, renderbuffer, layer.latestFrame_);
    else if (!shown)
        shown = quillmere::platform::presentUnread(layer.latestFrame_);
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
        return quillmere::platform::ContextAccess::backend(*quillmere::platform::tCurrent)
            .procAddress(name);
    return quillmere::platform::backend::offscreenProcAddress(name);
}

// Asked with a context current that is none of EAGLContext's (a window backend's presenter
// context), the answer is GL_EXTENSIONS' alone.
bool EAGLHasExtension(const char* name) {
    using quillmere::platform::tCurrent;
    if (name == nullptr)
        return false;
    ContextBackend* backend =
        tCurrent != nullptr ? &quillmere::platform::ContextAccess::backend(*tCurrent) : nullptr;
    if (quillmere::platform::extensionListHas(
            reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS)), name))
        return backend == nullptr || backend->enableExtension(name);
    return backend != nullptr && backend->hasAsCore(name);
}

GLint EAGLMaxTextureSize() {
    if (quillmere::platform::tCurrent == nullptr)
        return 0;
    GLint size = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &size);
    return size;
}
