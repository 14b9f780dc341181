// SPDX-License-Identifier: MIT
// The platform layer's web backend, checked in the browser on its real WebGL: a program of its
// own (built with the page, into checks/ beside it) that runs each check, asks GL what it holds
// and tells the page (checks/index.html) how each went; web/tests/platform.test.mjs reads that.
#include "TestingInternal.h"
#include "platform/CAEAGLLayer.h"
#include "platform/EAGLContext.h"
#include "platform/NSBundle.h"
#include "platform/NSLog.h"
#include "platform/NSRunLoop.h"
#include "platform/NSTimer.h"
#include "platform/UIWindow.h"
#include "support/TestViews.h"

#include <GLES2/gl2ext.h>
#include <GLES3/gl3.h>
#include <array>
#include <cstdio>
#include <cstring>
#include <emscripten.h>
#include <functional>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// clang-format off
EM_JS(void, report, (const char* name, const char* failure), {
    window.checks.push({name: UTF8ToString(name), failure: UTF8ToString(failure)});
});
EM_JS(void, reportWebGLVersion, (int version), { window.checksWebGLVersion = version; });
EM_JS(void, reportDone, (), { window.checksDone = true; });
// clang-format on

// The WebGL of the current context, 2 or 1, as its version string tells.
int currentWebGLVersion() {
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    return version != nullptr && std::strstr(version, "(WebGL 2.") != nullptr ? 2 : 1;
}

const char kAnchor = 0;

// "" when every expectation held, else what did not.
class Expectations {
public:
    void expect(bool held, const std::string& what) {
        if (!held)
            failures_ += (failures_.empty() ? "" : "; ") + what;
    }
    template <typename T>
    void equal(const T& actual, const T& expected, const std::string& what) {
        expect(actual == expected,
               what + ": " + std::to_string(actual) + " instead of " + std::to_string(expected));
    }
    const std::string& failures() const { return failures_; }

private:
    std::string failures_;
};

std::array<int, 3> pixelAt(const CAEAGLFrame& frame, int x, int y) {
    const std::uint8_t* p = frame.pixel(x, y);
    return {p[0], p[1], p[2]};
}

std::string offscreenLayerKeepsEightBits() {
    Expectations e;
    std::shared_ptr<EAGLContext> context = EAGLContext::initWithAPI(kEAGLRenderingAPIOpenGLES2);
    if (!context || !EAGLContext::setCurrentContext(context))
        return "no offscreen context";
    CAEAGLLayer layer;
    layer.setBounds(CGRectMake(0, 0, 3, 2));
    GLuint framebuffer = 0;
    GLuint renderbuffer = 0;
    glGenFramebuffers(1, &framebuffer);
    glGenRenderbuffers(1, &renderbuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
    e.expect(context->renderbufferStorage(GL_RENDERBUFFER, &layer), "storage given");
    GLint format = 0;
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_INTERNAL_FORMAT, &format);
    // WebGL 1 has no 8-bit renderbuffers; half-float ones keep every 8-bit value.
    const bool webGL2 = currentWebGLVersion() == 2;
    e.equal(format, static_cast<GLint>(webGL2 ? GL_RGBA8_OES : GL_RGBA16F_EXT),
            webGL2 ? "WebGL 2 storage of an RGBA8 layer" : "WebGL 1 storage of an RGBA8 layer");
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, renderbuffer);
    glClearColor(0.5f, 0.4f, 0.5f, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    // The top left pixel green: the frame's first row is the top one.
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 1, 1, 1);
    glClearColor(0, 1, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    e.expect(context->presentRenderbuffer(GL_RENDERBUFFER), "presented");
    const CAEAGLFrame& frame = layer.latestFrame();
    e.equal(frame.width, 3, "frame width");
    e.equal(frame.height, 2, "frame height");
    if (frame.width == 3 && frame.height == 2) {
        e.expect(pixelAt(frame, 0, 0) == std::array<int, 3>{0, 255, 0}, "top left green");
        e.expect(pixelAt(frame, 2, 1) == std::array<int, 3>{128, 102, 128},
                 "the clear colour in 8 bits");
    }
    glDeleteFramebuffers(1, &framebuffer);
    glDeleteRenderbuffers(1, &renderbuffer);
    EAGLContext::setCurrentContext(nullptr);
    return e.failures();
}

// WebGL lists extensions it has not turned on: the one asked for is usable from then on
// (anisotropic filtering, which every browser on SwiftShader lists, and whose parameter GL
// refuses until then).
std::string extensionsTurnOnWhenAskedFor() {
    Expectations e;
    std::shared_ptr<EAGLContext> context = EAGLContext::initWithAPI(kEAGLRenderingAPIOpenGLES2);
    if (!context || !EAGLContext::setCurrentContext(context))
        return "no offscreen context";
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, 2.0f);
    e.equal(glGetError(), static_cast<GLenum>(GL_INVALID_ENUM), "before asking: GL error");
    e.expect(EAGLHasExtension("GL_EXT_texture_filter_anisotropic"), "listed");
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, 2.0f);
    e.equal(glGetError(), static_cast<GLenum>(GL_NO_ERROR), "once asked: GL error");
    glDeleteTextures(1, &texture);
    EAGLContext::setCurrentContext(nullptr);
    return e.failures();
}

std::string bundlesAreThePagesFiles() {
    Expectations e;
    const NSBundle* bundle = NSBundle::bundleForClass(&kAnchor);
    e.expect(bundle != nullptr && bundle->resourcePath() == "/quillmere",
             "the code's bundle is /quillmere");
    e.expect(NSBundle::mainBundle() == bundle, "one binary: the main bundle is the same");
    const auto heap = std::make_unique<char>(0);
    e.expect(NSBundle::bundleForClass(heap.get()) == nullptr, "the heap is no binary's");
    return e.failures();
}

std::string logGoesToTheConsole() {
    NSLog("platform check: this line is for the console");
    return {};
}

// Each tick of a run paced in real time waits for an animation frame, and run() returns once
// stopped, as elsewhere.
std::string runLoopRunsOnAnimationFrames() {
    Expectations e;
    NSRunLoop* runLoop = NSRunLoop::currentRunLoop();
    runLoop->setPacing(NSRunLoop::Pacing::RealTime);
    const std::uint64_t before = runLoop->refreshCount();
    int fired = 0;
    const std::uint64_t observer = runLoop->addTickObserver([&fired, runLoop] {
        if (++fired == 4)
            runLoop->stop();
    });
    runLoop->run();
    runLoop->removeTickObserver(observer);
    e.equal(fired, 4, "ticks observed");
    e.equal(runLoop->refreshCount() - before, std::uint64_t{3}, "refreshes run");
    runLoop->setPacing(NSRunLoop::Pacing::AsFastAsPossible);
    return e.failures();
}

// GL state a renderer may leave between frames, all of it other than GL's defaults.
struct GLState {
    GLint program = 0, vertexArray = 0, arrayBuffer = 0, activeTexture = 0, texture = 0;
    GLint framebuffer = 0, readFramebuffer = 0, renderbuffer = 0;
    std::array<GLint, 4> viewport{};
    std::array<GLboolean, 4> colorMask{};
    std::array<GLboolean, 5> enabled{};
    GLint attributeEnabled = 0;

    static GLState read() {
        GLState s;
        glGetIntegerv(GL_CURRENT_PROGRAM, &s.program);
        glGetIntegerv(GL_VERTEX_ARRAY_BINDING_OES, &s.vertexArray);
        glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &s.arrayBuffer);
        glGetIntegerv(GL_ACTIVE_TEXTURE, &s.activeTexture);
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &s.texture);
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &s.framebuffer);
        if (currentWebGLVersion() == 2)
            glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &s.readFramebuffer);
        glGetIntegerv(GL_RENDERBUFFER_BINDING, &s.renderbuffer);
        glGetIntegerv(GL_VIEWPORT, s.viewport.data());
        glGetBooleanv(GL_COLOR_WRITEMASK, s.colorMask.data());
        const GLenum capabilities[] = {GL_DEPTH_TEST, GL_CULL_FACE, GL_BLEND, GL_SCISSOR_TEST,
                                       GL_DITHER};
        for (std::size_t i = 0; i < s.enabled.size(); ++i)
            s.enabled[i] = glIsEnabled(capabilities[i]);
        glGetVertexAttribiv(1, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &s.attributeEnabled);
        return s;
    }
    bool operator==(const GLState&) const = default;
};

// The window's contexts are the one WebGL context of the canvas, which the presenter draws in:
// whatever state the view's context had, it has again after a present, and the canvas holds the
// frame.
std::string presentRestoresTheContextsState() {
    Expectations e;
    std::unique_ptr<UIWindow> window = UIWindow::initOnScreen("checks", CGSize{64, 48});
    if (!window)
        return "no window on the page's canvas";
    e.expect(UIWindow::initOnScreen("a second", CGSize{8, 8}) == nullptr,
             "a second window on the canvas is refused");
    auto controller = std::make_unique<RecordingController>();
    controller->initWithNibName("Clear", NSBundle::bundleWithPath("/checks"));
    window->setRootViewController(std::move(controller));
    UIView* view = window->rootViewController()->view();
    if (view == nullptr)
        return "no view";
    // The view's frame is bound and current after its layout pass presented it.
    GLint framebuffer = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &framebuffer);
    GLint renderbuffer = 0;
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                                          GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &renderbuffer);
    using GenVertexArrays = void (*)(GLsizei, GLuint*);
    using BindVertexArray = void (*)(GLuint);
    auto gen = reinterpret_cast<GenVertexArrays>(EAGLGetProcAddress("glGenVertexArraysOES"));
    auto bind = reinterpret_cast<BindVertexArray>(EAGLGetProcAddress("glBindVertexArrayOES"));
    GLuint vertexArray = 0;
    GLuint buffer = 0;
    GLuint texture = 0;
    gen(1, &vertexArray);
    bind(vertexArray);
    glGenBuffers(1, &buffer);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glBufferData(GL_ARRAY_BUFFER, 64, nullptr, GL_STATIC_DRAW);
    glVertexAttribPointer(1, 4, GL_FLOAT, GL_FALSE, 0, nullptr);
    glEnableVertexAttribArray(1);
    glActiveTexture(GL_TEXTURE3);
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    const GLuint program = glCreateProgram();
    const GLuint vertexShader = glCreateShader(GL_VERTEX_SHADER);
    const GLuint fragmentShader = glCreateShader(GL_FRAGMENT_SHADER);
    const char* vertexSource = "attribute vec4 p; void main() { gl_Position = p; }";
    const char* fragmentSource = "void main() { gl_FragColor = vec4(1.0); }";
    glShaderSource(vertexShader, 1, &vertexSource, nullptr);
    glShaderSource(fragmentShader, 1, &fragmentSource, nullptr);
    glCompileShader(vertexShader);
    glCompileShader(fragmentShader);
    glAttachShader(program, vertexShader);
    glAttachShader(program, fragmentShader);
    glLinkProgram(program);
    glUseProgram(program);
    glViewport(1, 2, 3, 4);
    glColorMask(GL_TRUE, GL_FALSE, GL_TRUE, GL_FALSE);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    // A scissor box that would keep the frame off the pixel read below.
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, 1, 1);
    glDisable(GL_DITHER);
    // On WebGL 2 the framebuffer read from may differ from the one drawn into.
    GLuint otherFramebuffer = 0;
    glGenFramebuffers(1, &otherFramebuffer);
    if (currentWebGLVersion() == 2)
        glBindFramebuffer(GL_READ_FRAMEBUFFER, otherFramebuffer);
    glBindRenderbuffer(GL_RENDERBUFFER, static_cast<GLuint>(renderbuffer));
    const GLState before = GLState::read();

    const int webGL = currentWebGLVersion();
    reportWebGLVersion(webGL);
    e.expect(EAGLHasExtension("GL_OES_vertex_array_object"), "vertex arrays, the scene's need");
    e.expect(quillmere::platform::testing::presentsByBlit(*window) == (webGL == 2),
             "a blit on WebGL 2, the textured copy on WebGL 1");
    e.expect(EAGLContext::currentContext()->presentRenderbuffer(GL_RENDERBUFFER), "presented");
    e.expect(GLState::read() == before, "the context's state is as it was");
    e.equal(glGetError(), static_cast<GLenum>(GL_NO_ERROR), "GL error");

    // The canvas's drawing buffer, read before the browser composites it: the view's colour
    // (1, 0.25, 0.75) all over.
    std::array<std::uint8_t, 4> shown{};
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glReadPixels(10, 10, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, shown.data());
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(framebuffer));
    e.expect(shown[0] == 255 && shown[1] == 64 && shown[2] == 191,
             "the canvas shows the frame (" + std::to_string(shown[0]) + " " +
                 std::to_string(shown[1]) + " " + std::to_string(shown[2]) + ")");

    glDeleteFramebuffers(1, &otherFramebuffer);
    glDeleteProgram(program);
    glDeleteShader(vertexShader);
    glDeleteShader(fragmentShader);
    glDeleteTextures(1, &texture);
    glDeleteBuffers(1, &buffer);
    return e.failures();
}

} // namespace

int main() {
    // The interface file the window's check shows its view with.
    ::mkdir("/checks", 0755);
    std::FILE* file = std::fopen("/checks/Clear.interface", "w");
    if (file == nullptr) {
        report("the checks' interface file", "cannot be written");
        reportDone();
        return 1;
    }
    std::fputs("interface 1\nclass QuillmereTestClearView\nsize 64 48\n", file);
    std::fclose(file);

    const std::vector<std::pair<const char*, std::function<std::string()>>> checks = {
        {"an offscreen RGBA8 layer keeps 8 bits and reads back top row first",
         offscreenLayerKeepsEightBits},
        {"an extension WebGL lists is turned on when asked for", extensionsTurnOnWhenAskedFor},
        {"the page's code is one binary whose bundle is the page's files", bundlesAreThePagesFiles},
        {"the log goes to the console", logGoesToTheConsole},
        {"a run paced in real time waits for animation frames and returns once stopped",
         runLoopRunsOnAnimationFrames},
        {"presenting on the canvas restores the context's state and shows the frame",
         presentRestoresTheContextsState},
    };
    for (const auto& [name, check] : checks)
        report(name, check().c_str());
    reportDone();
    return 0;
}
