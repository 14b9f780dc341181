// SPDX-License-Identifier: MIT
// The scene renderer: the character turning above a ground quad that shows its reflection.
// It draws into a framebuffer it is given by name and knows nothing of windows or layers.
//
// All scene state is module-level state of OpenGLRenderer.cpp (one set per process), so at most
// one renderer exists at a time. Creation is two-phase: construct, then initWithDefaultFBO(),
// which draws a first frame through render(), so a subclass's override of render() is the one
// that draws (and presents) that frame.
#ifndef QUILLMERE_OPENGL_RENDERER_H
#define QUILLMERE_OPENGL_RENDERER_H

#include "assets/imageUtil.h"
#include "assets/modelUtil.h"
#include "assets/sourceUtil.h"

#include <GLES2/gl2.h>

class OpenGLRenderer {
public:
    OpenGLRenderer() = default;
    OpenGLRenderer(const OpenGLRenderer&) = delete;
    OpenGLRenderer& operator=(const OpenGLRenderer&) = delete;
    // Releases everything initWithDefaultFBO() built. Needs the renderer's context current.
    virtual ~OpenGLRenderer();

    // Needs a current OpenGL ES 2.0 context and a complete framebuffer `defaultFBOName`.
    // Always yields the renderer (this).
    OpenGLRenderer* initWithDefaultFBO(GLuint defaultFBOName);
    void resizeWithWidth(GLuint width, GLuint height);
    virtual void render();

    // Builders. Each returns the name of the one GL object the caller keeps; the objects behind
    // it (buffers, attachments, shaders) are owned through it and found again by asking GL when
    // it is destroyed. A builder given no record (an asset that did not load) returns 0 without
    // a GL call; destroying name 0 does nothing. buildFBOWithWidth returns 0 for a framebuffer
    // that is not complete, and buildProgramWithVertexSource 0 for a program that does not
    // compile, link or validate, with nothing left behind in either case.
    GLuint buildVAO(const demoModelRec* model);
    void destroyVAO(GLuint vaoName);
    GLuint buildTexture(const demoImageRec* image);
    void deleteFBOAttachment(GLenum attachment);
    void destroyFBO(GLuint fboName);
    GLuint buildFBOWithWidth(GLuint width, GLuint height);
    GLuint buildProgramWithVertexSource(const demoSourceRec* vertexSource,
                                        const demoSourceRec* fragmentSource, GLboolean withNormal,
                                        GLboolean withTexcoord);

    // The port's own, after the operations above: a viewer's controls (pause, step, turning the
    // character by hand). A renderer none of them is called on draws exactly as above. Angles are
    // in degrees, kept within [0, 360).
    //
    // Stops or restarts the character's turn. Stopped, every frame shows the pose of the frame
    // drawn last (a frame no longer adds its degree); restarted, the next frame shows the pose
    // one degree after it, or a pose set meanwhile and not shown yet.
    void setCharacterTurning(bool turning);
    bool isCharacterTurning() const;
    // The pose frames show while the turn is stopped; while it runs, the pose drawn last.
    GLfloat characterAngle() const;
    // The pose the next frame shows.
    void setCharacterAngle(GLfloat degrees);

protected:
    GLuint m_defaultFBOName = 0;
};

#endif
