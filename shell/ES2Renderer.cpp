// SPDX-License-Identifier: MIT
#include "ES2Renderer.h"

#include "platform/NSLog.h"

// Module-level state: one drawable per process.
static std::shared_ptr<EAGLContext> m_context;
static GLuint m_colorRenderbuffer;
static GLuint m_depthRenderbuffer;

namespace {

void deleteRenderbuffer(GLuint& name) {
    if (name != 0) {
        glDeleteRenderbuffers(1, &name);
        name = 0;
    }
}

} // namespace

std::unique_ptr<ES2Renderer> ES2Renderer::initWithContext(std::shared_ptr<EAGLContext> context,
                                                          CAEAGLLayer* drawable) {
    // The framebuffer is made and checked before the renderer object exists: a renderer object
    // always has a built scene, so no half-made one can reach the caller or be torn down.
    GLuint defaultFBOName = 0;
    glGenFramebuffers(1, &defaultFBOName);
    glGenRenderbuffers(1, &m_colorRenderbuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, defaultFBOName);
    glBindRenderbuffer(GL_RENDERBUFFER, m_colorRenderbuffer);

    m_context = std::move(context);
    // A failure shows up as an incomplete framebuffer below.
    m_context->renderbufferStorage(GL_RENDERBUFFER, drawable);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                              m_colorRenderbuffer);

    GLint backingWidth = 0;
    GLint backingHeight = 0;
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_WIDTH, &backingWidth);
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_HEIGHT, &backingHeight);

    glGenRenderbuffers(1, &m_depthRenderbuffer);
    glBindRenderbuffer(GL_RENDERBUFFER, m_depthRenderbuffer);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT16, backingWidth, backingHeight);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER,
                              m_depthRenderbuffer);

    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        NSLog("failed to make complete framebuffer object %x",
              glCheckFramebufferStatus(GL_FRAMEBUFFER));
        glDeleteFramebuffers(1, &defaultFBOName);
        deleteRenderbuffer(m_colorRenderbuffer);
        // Nothing refers to it any more; left alone it would outlive the failed creation.
        deleteRenderbuffer(m_depthRenderbuffer);
        m_context.reset();
        return nullptr;
    }

    // From here the renderer object owns the drawable: should the scene renderer ever refuse,
    // its destructor releases the drawable along with the scene.
    std::unique_ptr<ES2Renderer> renderer(new ES2Renderer());
    if (renderer->initWithDefaultFBO(defaultFBOName) == nullptr) {
        return nullptr;
    }
    return renderer;
}

void ES2Renderer::render() {
    glBindFramebuffer(GL_FRAMEBUFFER, m_defaultFBOName);
    OpenGLRenderer::render();
    // Presenting shows what is bound to GL_RENDERBUFFER, and the depth and offscreen set-ups
    // leave other renderbuffers bound.
    glBindRenderbuffer(GL_RENDERBUFFER, m_colorRenderbuffer);
    m_context->presentRenderbuffer(GL_RENDERBUFFER);
}

bool ES2Renderer::resizeFromLayer(CAEAGLLayer* layer) {
    glBindRenderbuffer(GL_RENDERBUFFER, m_colorRenderbuffer);
    m_context->renderbufferStorage(GL_RENDERBUFFER, layer);

    GLint backingWidth = 0;
    GLint backingHeight = 0;
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_WIDTH, &backingWidth);
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_HEIGHT, &backingHeight);

    // The drawable framebuffer is the one bound: every frame ends with it bound, and creation
    // draws a frame.
    const GLuint replaced = m_depthRenderbuffer;
    glGenRenderbuffers(1, &m_depthRenderbuffer);
    glBindRenderbuffer(GL_RENDERBUFFER, m_depthRenderbuffer);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT16, backingWidth, backingHeight);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER,
                              m_depthRenderbuffer);
    // The new storage is attached in its place, so nothing refers to the old one: without this
    // every resize would leak a renderbuffer (a window being dragged makes hundreds).
    if (replaced != 0) {
        glDeleteRenderbuffers(1, &replaced);
    }

    resizeWithWidth(static_cast<GLuint>(backingWidth), static_cast<GLuint>(backingHeight));

    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        NSLog("Failed to make complete framebuffer object %x",
              glCheckFramebufferStatus(GL_FRAMEBUFFER));
        return false;
    }
    return true;
}

ES2Renderer::~ES2Renderer() {
    if (m_defaultFBOName != 0) {
        glDeleteFramebuffers(1, &m_defaultFBOName);
        m_defaultFBOName = 0;
    }
    deleteRenderbuffer(m_colorRenderbuffer);
    // The depth storage goes with the framebuffer it served.
    deleteRenderbuffer(m_depthRenderbuffer);
    // The view holds the context too and releases it after the renderer; the renderer's
    // reference must not keep it alive past the view.
    m_context.reset();
    // ~OpenGLRenderer then releases the scene, still in the same current context.
}
