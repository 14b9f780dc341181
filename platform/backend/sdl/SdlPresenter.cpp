// The presenter context: copies a frame of one of the window's contexts over the window's
// drawable, by a framebuffer blit or by drawing it as a texture.
#include "platform/backend/sdl/SdlBackend.h"

#include <GLES2/gl2ext.h>

namespace quillmere::platform::sdl {
namespace {

constexpr GLenum kReadFramebuffer = 0x8CA8;
constexpr GLenum kDrawFramebuffer = 0x8CA9;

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

constexpr const char* kCopyVertexShader = "attribute vec2 position;\n"
                                          "varying vec2 texcoord;\n"
                                          "void main() {\n"
                                          "    texcoord = position * 0.5 + 0.5;\n"
                                          "    gl_Position = vec4(position, 0.0, 1.0);\n"
                                          "}\n";
constexpr const char* kCopyFragmentShader =
    "precision mediump float;\n"
    "uniform sampler2D image;\n"
    "varying vec2 texcoord;\n"
    "void main() { gl_FragColor = texture2D(image, texcoord); }\n";

} // namespace

std::unique_ptr<SdlPresenter> SdlPresenter::create(SDL_Window* window) {
    SDL_GLContext context = SDL_GL_CreateContext(window);
    if (context == nullptr) {
        services().log("UIWindow: no OpenGL ES 2.0 context for the window: %s", SDL_GetError());
        return nullptr;
    }
    std::unique_ptr<SdlPresenter> presenter(new SdlPresenter(context));
    SDL_GL_SetSwapInterval(1); // where the display has no vsync, presents are paced by the run loop
    presenter->findBlit();
    return presenter;
}

SdlPresenter::~SdlPresenter() {
    SDL_GL_DeleteContext(context_);
}

// Never an OpenGL ES 3 entry point on a 2.0 context: the blit of 3.0, or that of an extension,
// or none (the textured copy).
void SdlPresenter::findBlit() {
    const char* name = nullptr;
    if (services().currentGLMajorVersion() >= 3)
        name = "glBlitFramebuffer";
    else if (services().hasExtension("GL_NV_framebuffer_blit"))
        name = "glBlitFramebufferNV";
    else if (services().hasExtension("GL_ANGLE_framebuffer_blit"))
        name = "glBlitFramebufferANGLE";
    if (name != nullptr)
        blit_ = reinterpret_cast<BlitFramebuffer>(SDL_GL_GetProcAddress(name));
}

bool SdlPresenter::copy(const RenderbufferImage& image, WindowSize drawable) {
    if (framebuffer_ == 0)
        glGenFramebuffers(1, &framebuffer_);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, image.name);
    bool copied = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    if (copied && presentsByBlit())
        blitToWindow(image, drawable);
    else if (copied && buildTexturedCopy())
        drawTexturedCopy(image, drawable);
    else
        copied = false;
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return copied;
}

void SdlPresenter::blitToWindow(const RenderbufferImage& image, WindowSize drawable) {
    glBindFramebuffer(kReadFramebuffer, framebuffer_);
    glBindFramebuffer(kDrawFramebuffer, 0);
    const bool scaled = image.width != drawable.width || image.height != drawable.height;
    blit_(0, 0, image.width, image.height, 0, 0, drawable.width, drawable.height,
          GL_COLOR_BUFFER_BIT, scaled ? GL_LINEAR : GL_NEAREST);
}

bool SdlPresenter::buildTexturedCopy() {
    if (program_ != 0)
        return true;
    if (!linkCopyProgram())
        return false;
    makeQuadAndTexture();
    return true;
}

bool SdlPresenter::linkCopyProgram() {
    GLuint vs = compileShader(GL_VERTEX_SHADER, kCopyVertexShader);
    GLuint fs = compileShader(GL_FRAGMENT_SHADER, kCopyFragmentShader);
    if (vs == 0 || fs == 0) {
        glDeleteShader(vs);
        glDeleteShader(fs);
        return false;
    }
    program_ = glCreateProgram();
    glAttachShader(program_, vs);
    glAttachShader(program_, fs);
    glBindAttribLocation(program_, 0, "position");
    glLinkProgram(program_);
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = GL_FALSE;
    glGetProgramiv(program_, GL_LINK_STATUS, &ok);
    if (ok != GL_TRUE) {
        glDeleteProgram(program_);
        program_ = 0;
        return false;
    }
    glUseProgram(program_);
    glUniform1i(glGetUniformLocation(program_, "image"), 0);
    return true;
}

void SdlPresenter::makeQuadAndTexture() {
    const GLfloat corners[] = {-1, -1, 1, -1, -1, 1, 1, 1};
    glGenBuffers(1, &quad_);
    glBindBuffer(GL_ARRAY_BUFFER, quad_);
    glBufferData(GL_ARRAY_BUFFER, sizeof corners, corners, GL_STATIC_DRAW);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
    glEnableVertexAttribArray(0);
    glGenTextures(1, &texture_);
    glBindTexture(GL_TEXTURE_2D, texture_);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

void SdlPresenter::drawTexturedCopy(const RenderbufferImage& image, WindowSize drawable) {
    // Texture storage in the renderbuffer's own colour channels, made again only when its size
    // or format changes.
    const GLenum format = image.internalFormat == GL_RGB565 ? GL_RGB : GL_RGBA;
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture_);
    if (image.width != textureWidth_ || image.height != textureHeight_ ||
        format != textureFormat_) {
        glCopyTexImage2D(GL_TEXTURE_2D, 0, format, 0, 0, image.width, image.height, 0);
        textureWidth_ = image.width;
        textureHeight_ = image.height;
        textureFormat_ = format;
    } else {
        glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, image.width, image.height);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, drawable.width, drawable.height);
    glUseProgram(program_);
    glBindBuffer(GL_ARRAY_BUFFER, quad_);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
    glEnableVertexAttribArray(0);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

} // namespace quillmere::platform::sdl
