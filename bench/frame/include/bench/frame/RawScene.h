// SPDX-License-Identifier: MIT
// The yardstick of the frame and start-up benchmarks: the module's scene written as a plain
// OpenGL ES 2.0 program would write it. It reads the same six files (its own reading: the model
// file's blocks, libspng for the texture, the shader text), builds the same objects, draws the
// same two passes with the same three draws and reads every frame back with one glReadPixels.
// Its matrices follow the same formulas, so its frames are the module's bit for bit. No part of
// the module is used: its own surfaceless EGL context, no platform layer, no renderer.
#ifndef QUILLMERE_BENCH_RAW_SCENE_H
#define QUILLMERE_BENCH_RAW_SCENE_H

#include <EGL/egl.h>
#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace bench {

// The PNG at `path` decoded to RGBA8 with libspng, top row first; empty when it cannot be read.
std::vector<std::uint8_t> decodePng(const std::string& path, std::uint32_t& width,
                                    std::uint32_t& height);

class RawScene {
public:
    // Makes a context (current afterwards) and builds the scene from `resources` (the folder of
    // demon.model, demon.png and the shaders), the model from `modelFile` when it is given.
    // Null, with `error` set, when anything is missing.
    static std::unique_ptr<RawScene> create(const std::string& resources, int width, int height,
                                            std::string& error, const std::string& modelFile = {});
    RawScene(const RawScene&) = delete;
    RawScene& operator=(const RawScene&) = delete;
    // Deletes what it built and its context; the display stays initialised (it may be shared
    // with other contexts of the process), unless `terminateDisplay` was called.
    ~RawScene();

    void makeCurrent() const;
    // Both passes, then one degree more.
    void drawFrame();
    std::uint64_t framesDrawn() const { return framesDrawn_; }
    // The frame into pixels(), bottom row first, as glReadPixels gives it.
    void readBack();
    const std::vector<std::uint8_t>& pixels() const { return pixels_; }
    int width() const { return width_; }
    int height() const { return height_; }
    std::uint32_t characterTriangles() const {
        return static_cast<std::uint32_t>(characterIndices_) / 3;
    }
    // What a program that owns the display does at its end.
    void terminateDisplay() { terminate_ = true; }

private:
    RawScene() = default;
    bool build(const std::string& resources, const std::string& modelFile, std::string& error);
    bool buildCharacter(const std::string& modelFile, const std::string& texture,
                        std::string& error);
    void buildGround();

    EGLDisplay display_ = EGL_NO_DISPLAY;
    EGLContext context_ = EGL_NO_CONTEXT;
    bool terminate_ = false;
    PFNGLGENVERTEXARRAYSOESPROC genVertexArrays_ = nullptr;
    PFNGLBINDVERTEXARRAYOESPROC bindVertexArray_ = nullptr;
    PFNGLDELETEVERTEXARRAYSOESPROC deleteVertexArrays_ = nullptr;

    int width_ = 0;
    int height_ = 0;
    GLuint framebuffer_ = 0;
    GLuint colour_ = 0;
    GLuint depth_ = 0;

    GLuint characterVAO_ = 0;
    GLuint characterBuffers_[4] = {};
    GLsizei characterIndices_ = 0;
    GLuint characterTexture_ = 0;
    GLuint characterProgram_ = 0;
    GLint characterMvp_ = -1;

    GLuint groundVAO_ = 0;
    GLuint groundBuffers_[4] = {};
    GLuint reflectFramebuffer_ = 0;
    GLuint reflectTexture_ = 0;
    GLuint reflectDepth_ = 0;
    GLuint reflectProgram_ = 0;
    GLint reflectModelView_ = -1;
    GLint reflectMvp_ = -1;
    GLint reflectNormal_ = -1;

    float angle_ = 0;
    std::uint64_t framesDrawn_ = 0;
    std::vector<std::uint8_t> pixels_;
};

} // namespace bench

#endif
