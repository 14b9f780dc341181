// SPDX-License-Identifier: MIT
// The textured full-window copy that window backends present with where they have no
// framebuffer blit: a program that draws a texture over the whole viewport, the quad it draws and
// the texture the frame is copied into. Shared by the backends' presenters (sdl/, web/), which
// each build them in their own context; inline, since the SDL backend is a shared object of its
// own.
#ifndef QUILLMERE_PLATFORM_BACKEND_TEXTUREDCOPY_H
#define QUILLMERE_PLATFORM_BACKEND_TEXTUREDCOPY_H

#include <GLES2/gl2.h>

namespace quillmere::platform::texturedcopy {

inline constexpr const char* kVertexShader = "attribute vec2 position;\n"
                                             "varying vec2 texcoord;\n"
                                             "void main() {\n"
                                             "    texcoord = position * 0.5 + 0.5;\n"
                                             "    gl_Position = vec4(position, 0.0, 1.0);\n"
                                             "}\n";
inline constexpr const char* kFragmentShader =
    "precision mediump float;\n"
    "uniform sampler2D image;\n"
    "varying vec2 texcoord;\n"
    "void main() { gl_FragColor = texture2D(image, texcoord); }\n";

inline GLuint compileShader(GLenum stage, const char* source) {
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

// The copy program, its position at attribute 0 and its sampler on texture unit 0; it is left
// in use. 0 when it does not build.
inline GLuint linkProgram() {
    GLuint vs = compileShader(GL_VERTEX_SHADER, kVertexShader);
    GLuint fs = compileShader(GL_FRAGMENT_SHADER, kFragmentShader);
    if (vs == 0 || fs == 0) {
        glDeleteShader(vs);
        glDeleteShader(fs);
        return 0;
    }
    GLuint program = glCreateProgram();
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
        return 0;
    }
    glUseProgram(program);
    glUniform1i(glGetUniformLocation(program, "image"), 0);
    return program;
}

// The quad over the whole viewport as a triangle strip of four corners, in a buffer left bound
// to GL_ARRAY_BUFFER with attribute 0 pointing at it.
inline GLuint makeQuad() {
    const GLfloat corners[] = {-1, -1, 1, -1, -1, 1, 1, 1};
    GLuint quad = 0;
    glGenBuffers(1, &quad);
    glBindBuffer(GL_ARRAY_BUFFER, quad);
    glBufferData(GL_ARRAY_BUFFER, sizeof corners, corners, GL_STATIC_DRAW);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
    glEnableVertexAttribArray(0);
    return quad;
}

// A texture without storage yet, filtered linearly and clamped, left bound to GL_TEXTURE_2D.
inline GLuint makeTexture() {
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    return texture;
}

} // namespace quillmere::platform::texturedcopy

#endif
