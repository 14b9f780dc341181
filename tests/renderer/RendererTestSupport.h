// SPDX-License-Identifier: MIT
// What the renderer's tests share: a real surfaceless context, a framebuffer standing in for the
// drawable's, a captured log, a resource folder the renderer's bundle is pointed at, and small
// scene assets (a textured cube as the character).
#ifndef QUILLMERE_TESTS_RENDERER_SUPPORT_H
#define QUILLMERE_TESTS_RENDERER_SUPPORT_H

#include "assets/modelUtil.h"
#include "assets/sourceUtil.h"
#include "support/LogCapture.h"
#include "support/ScratchDir.h"

#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>
#include <array>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace rendertest {

// Makes the process's one test context current (created on first use); fails the test when
// there is none.
void useTestContext();

using testsupport::LogCapture;

// An RGBA texture colour attachment with a 16-bit depth renderbuffer: the drawable's stand-in.
class TestFramebuffer {
public:
    TestFramebuffer(GLsizei width, GLsizei height);
    ~TestFramebuffer();
    TestFramebuffer(const TestFramebuffer&) = delete;
    TestFramebuffer& operator=(const TestFramebuffer&) = delete;

    GLuint name() const { return fbo_; }
    GLsizei width() const { return width_; }
    GLsizei height() const { return height_; }

private:
    GLsizei width_;
    GLsizei height_;
    GLuint fbo_ = 0;
    GLuint color_ = 0;
    GLuint depth_ = 0;
};

struct Rgba {
    std::uint8_t r, g, b, a;
    bool operator==(const Rgba&) const = default;
};
// Pixels of framebuffer `fbo`, rows bottom-up as GL reads them. Leaves `fbo` bound.
std::vector<Rgba> readPixels(GLuint fbo, GLint x, GLint y, GLsizei width, GLsizei height);
Rgba readPixel(GLuint fbo, GLint x, GLint y);
// Level `level` of `texture` read back through a framebuffer of the test's own, rows in the
// order they were uploaded; empty, with `status` saying why, when that framebuffer is not
// complete. Leaves no framebuffer bound.
std::vector<Rgba> readTextureLevel(GLuint texture, GLint level, GLsizei width, GLsizei height,
                                   GLenum* status);
// A value glGetIntegerv holds for `pname`.
GLint getInteger(GLenum pname);
// A parameter of the texture bound to GL_TEXTURE_2D.
GLint texParameter(GLenum pname);
// Each channel within `tolerance` of the other's.
bool near(Rgba a, Rgba b, int tolerance = 2);
Rgba toRgba(float r, float g, float b);

// The scene's clear colour, and the floor's colour where it reflects only that (the reflection
// shader's tint applied to it).
Rgba clearColor();
Rgba floorOverClearColor();
// The test character's texture colour and the floor's colour where it reflects that.
Rgba characterColor();
Rgba floorOverCharacterColor();

// Names in 1..limit that the given glIs* function accepts.
std::set<GLuint> liveNames(GLboolean (*isName)(GLuint), GLuint limit = 256);

// A cube of half-size `halfSize` about the origin, four vertices per face, counter-clockwise
// outward. Positions and (when asked) texcoords and normals as floats, unsigned short indices.
// Freed with mdlDestroyModel.
demoModelRec* makeCubeModel(float halfSize, bool withTexcoords, bool withNormals);

// A source record over text the caller keeps alive (never passed to srcDestroySource).
demoSourceRec sourceRecord(const std::string& text);

// Writes width x height RGBA `pixels` (rows top-down, as a picture is viewed) as a PNG.
void writePng(const std::filesystem::path& path, const std::vector<Rgba>& pixels,
              std::uint32_t width, std::uint32_t height);
// Writes a width x height RGBA PNG of one colour (or a two-colour checker of `cell` pixels).
void writePng(const std::filesystem::path& path, std::uint32_t width, std::uint32_t height,
              Rgba color, Rgba checker, std::uint32_t cell);

// The renderer's six resources.
inline constexpr std::array<const char*, 6> kResourceFiles = {
    "demon.model", "demon.png", "character.vsh", "character.fsh", "reflect.vsh", "reflect.fsh"};

// The character's cube half-size in the written scene.
inline constexpr float kCubeHalfSize = 80.0f;

// A temporary folder that the renderer's bundle reads while it lives: the module's shaders and a
// test character (textured cube), except the files named in `leaveOut`.
class SceneResources {
public:
    explicit SceneResources(const std::set<std::string>& leaveOut = {});
    ~SceneResources();
    SceneResources(const SceneResources&) = delete;
    SceneResources& operator=(const SceneResources&) = delete;

    const std::filesystem::path& folder() const { return folder_.path(); }
    // Replaces (or adds) one file.
    void write(const std::string& name, const std::string& bytes) const;

private:
    testsupport::ScratchDir folder_{"quillmere-renderer"};
    std::string previousResourcePath_;
};

// The text of one of the module's shader files.
std::string moduleShader(const std::string& name);

} // namespace rendertest

#endif
