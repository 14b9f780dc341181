// SPDX-License-Identifier: MIT
// Rendering contexts for OpenGL ES 2.0 and their link to layers.
//
// Without an on-screen window a context is a surfaceless EGL context on Mesa: no display
// server is needed, and drawing goes into framebuffer objects only. While an on-screen
// UIWindow exists, new contexts are made for that window (and share objects with it), so their
// layers can present to it.
#ifndef QUILLMERE_PLATFORM_EAGLCONTEXT_H
#define QUILLMERE_PLATFORM_EAGLCONTEXT_H

#include <GLES2/gl2.h>
#include <map>
#include <memory>

enum EAGLRenderingAPI { kEAGLRenderingAPIOpenGLES1 = 1, kEAGLRenderingAPIOpenGLES2 = 2 };

class CAEAGLLayer;
namespace quillmere::platform {
class ContextAccess;
class ContextBackend;
} // namespace quillmere::platform

class EAGLContext : public std::enable_shared_from_this<EAGLContext> {
public:
    // An OpenGL ES 2.0 context (EGL_CONTEXT_CLIENT_VERSION 2, no fallback), or nullptr for any
    // other API or when none can be made (one log line says why).
    static std::shared_ptr<EAGLContext> initWithAPI(int api);
    // Makes `context` current on the calling thread; nullptr clears. Returns success. The thread
    // does not own its current context: one destroyed while current stops being current.
    static bool setCurrentContext(const std::shared_ptr<EAGLContext>& context);
    static std::shared_ptr<EAGLContext> currentContext();

    // Gives the renderbuffer bound to GL_RENDERBUFFER (target must be GL_RENDERBUFFER) colour
    // storage in the drawable's colour format (RGBA8: GL_RGBA8_OES; where the implementation
    // lacks 8-bit renderbuffers, GL_RGBA16F_EXT with half-float ones, else GL_RGBA4; RGB565:
    // GL_RGB565) at the drawable's backing size. A zero side leaves the renderbuffer without
    // storage (a framebuffer with it attached is incomplete) and returns false. Needs this context
    // current. Raises no GL error of its own, and takes none from the error queue.
    bool renderbufferStorage(GLenum target, CAEAGLLayer* drawable);
    // Shows the content of the renderbuffer bound to GL_RENDERBUFFER on its layer's target:
    // offscreen it becomes the layer's latest frame; in a window it is copied to the window,
    // which swaps. False when the bound renderbuffer has no layer's storage from this context.
    // Needs this context current; leaves GL state (bindings included) as it found it.
    bool presentRenderbuffer(GLenum target);

    EAGLRenderingAPI API() const { return kEAGLRenderingAPIOpenGLES2; }

    EAGLContext(const EAGLContext&) = delete;
    EAGLContext& operator=(const EAGLContext&) = delete;
    ~EAGLContext();

private:
    friend class CAEAGLLayer;
    friend class quillmere::platform::ContextAccess;
    explicit EAGLContext(std::unique_ptr<quillmere::platform::ContextBackend> backend);
    int glMajorVersion();
    GLuint readFramebuffer();
    void deleteReadFramebuffer();
    GLenum colorStorageFormat(const CAEAGLLayer& drawable);
    void recordStorage(GLuint renderbuffer, CAEAGLLayer& drawable);

    std::unique_ptr<quillmere::platform::ContextBackend> backend_;
    // Layers whose storage this context gave, by renderbuffer name.
    std::map<GLuint, CAEAGLLayer*> layers_;
    int glMajorVersion_ = 0;
    GLuint readFramebuffer_ = 0;
};

// GL and extension entry points of the current context's implementation (EGL or SDL), e.g.
// "glGenVertexArraysOES"; nullptr for a null or empty name. The GL dispatch may hand out an
// entry point for a name it does not know: whether an extension is there is told by
// EAGLHasExtension, not by this.
void* EAGLGetProcAddress(const char* name);

// Whether the current context's GL_EXTENSIONS names `name` as a whole word (not as the start
// or the end of a longer name): EAGLHasExtension("GL_OES_vertex_array_object"), or its
// implementation has that extension as a part of its version that it no longer lists (WebGL 2
// has vertex arrays of its own), the extension's entry points answered all the same. An
// extension is usable once this said so: WebGL turns one on only when it is asked for. False
// for a null or empty name, and where GL_EXTENSIONS cannot be read (no context is current).
// Reads GL_EXTENSIONS once per call.
bool EAGLHasExtension(const char* name);

// The current context's GL_MAX_TEXTURE_SIZE: the largest side of a texture it takes (a browser's
// WebGL may take less than the 16384 pixels a side the image loader reads); 0 when no context
// is current.
GLint EAGLMaxTextureSize();

#endif
