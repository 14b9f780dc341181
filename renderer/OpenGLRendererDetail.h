// SPDX-License-Identifier: MIT
// Free helpers of OpenGLRenderer.cpp. They belong to the renderer's source and are not part of the
// module's interface (the shared library keeps them hidden); they are declared here so that the
// renderer's tests can reach them.
#ifndef QUILLMERE_OPENGL_RENDERER_DETAIL_H
#define QUILLMERE_OPENGL_RENDERER_DETAIL_H

#include <GLES2/gl2.h>

// Bytes of one component of a GL type; 0 for a type the renderer does not know (GL_FIXED too).
GLint GetGLTypeSize(GLenum type);

// The name of a GL error value; never null, never to be freed.
const char* GetGLErrorString(GLenum error);

// Drains an error queue: one "GLError %s set in File:%s Line:%d\n" line per value that readError
// returns, until it returns GL_NO_ERROR. The renderer's checks (the LogGLErrors macro in the
// renderer's source) pass glGetError and their own place.
void LogGLErrorsFrom(GLenum (*readError)(), const char* file, int line);

#endif
