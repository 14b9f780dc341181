// SPDX-License-Identifier: MIT
#include "bench/frame/RawScene.h"

#include <EGL/eglext.h>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <spng.h>

namespace bench {
namespace {

// Renders the character and a reflecting ground with plain OpenGL ES 2.0 calls, on a surfaceless
// EGL context and into a framebuffer of its own. Creation makes the context current, then loads
// the model, texture and shaders into GL objects that live until the destructor. Each frame first
// draws the mirrored character into a square texture of this size, then the character and the
// ground that samples this texture. GL calls act on the current context, so the scene's context
// must be current again before drawing or reading back if another one was used in between.
constexpr GLsizei kReflectSize = 512;

// A file that cannot be opened gives an empty vector, not an error; callers detect it by size, by
// empty text or by a failed decode.
std::vector<std::uint8_t> readFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Copies the bytes because `at` need not be aligned for a 32-bit load. The value is in the host's
// byte order, and the caller must have checked that `at` + 4 lies within the vector.
std::uint32_t u32(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    std::uint32_t value = 0;
    std::memcpy(&value, bytes.data() + at, 4);
    return value;
}

// One block of a model file: its GL type, components per item, item count and data.
struct Block {
    std::uint32_t type = 0;
    std::uint32_t components = 0;
    std::uint32_t items = 0;
    // Points into the vector the file was read into, which must outlive the block.
    const std::uint8_t* data = nullptr;
    std::uint32_t bytes = 0;
};

// The four blocks (elements, positions, texcoords, normals) from the table of contents at
// byte 40; false when a block lies outside the file.
bool readBlocks(const std::vector<std::uint8_t>& file, Block (&blocks)[4]) {
    // The header size is at byte 40 and the four offsets at 44, 48, 52 and 56, so the table ends
    // at byte 60.
    if (file.size() < 60) {
        return false;
    }
    const std::uint32_t headerSize = u32(file, 40);
    for (int i = 0; i < 4; ++i) {
        const std::uint32_t offset = u32(file, 44 + 4 * static_cast<std::size_t>(i));
        // The last field read below starts at `offset` + 16 and takes 4 bytes, hence at least 20.
        // Widening `offset` before the addition keeps a large 32-bit offset from wrapping round to
        // a small sum.
        if (headerSize < 20 || std::size_t{offset} + headerSize > file.size()) {
            return false;
        }
        Block& block = blocks[i];
        block.bytes = u32(file, offset);
        block.type = u32(file, offset + 4);
        block.components = u32(file, offset + 12);
        block.items = u32(file, offset + 16);
        block.data = file.data() + offset + headerSize;
        // The data must fit as well: offset 100, a header of 20 and 300 bytes of data need a file
        // of at least 420 bytes. On false, the blocks up to this one are already filled in and
        // must not be used.
        if (std::size_t{offset} + headerSize + block.bytes > file.size()) {
            return false;
        }
    }
    return true;
}

// Returns a shader the caller must delete, or 0 when the file is missing or empty or does not
// compile.
GLuint compile(GLenum stage, const std::string& path) {
    const std::vector<std::uint8_t> text = readFile(path);
    // The version directive has to come before any other code, so it is put in front of the file's
    // text.
    const std::string source = "#version 100\n" + std::string(text.begin(), text.end());
    const char* sources[] = {source.c_str()};
    GLuint shader = glCreateShader(stage);
    glShaderSource(shader, 1, sources, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    // The version line alone makes `source` non-empty, so an unreadable file is recognised by its
    // own text.
    if (!ok || text.empty()) {
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

// A linked program of `name`.vsh and `name`.fsh with its sampler on unit 0, or 0.
GLuint program(const std::string& resources, const char* name, bool normal, bool texcoord) {
    GLuint vertex = compile(GL_VERTEX_SHADER, resources + "/" + name + ".vsh");
    GLuint fragment = compile(GL_FRAGMENT_SHADER, resources + "/" + name + ".fsh");
    if (vertex == 0 || fragment == 0) {
        // One of the two may be 0, which glDeleteShader ignores.
        glDeleteShader(vertex);
        glDeleteShader(fragment);
        return 0;
    }
    GLuint prog = glCreateProgram();
    // Attribute locations take effect at link time, so they are bound before glLinkProgram. The
    // numbers 0, 1 and 2 are the slots that `attribute` fills for the character and the ground,
    // which lets either vertex array work with either program.
    glBindAttribLocation(prog, 0, "inPosition");
    if (normal) {
        glBindAttribLocation(prog, 1, "inNormal");
    }
    if (texcoord) {
        glBindAttribLocation(prog, 2, "inTexcoord");
    }
    glAttachShader(prog, vertex);
    glAttachShader(prog, fragment);
    glLinkProgram(prog);
    // Attached shaders are only marked here; GL frees them together with the program.
    glDeleteShader(vertex);
    glDeleteShader(fragment);
    GLint ok = 0;
    glGetProgramiv(prog, GL_LINK_STATUS, &ok);
    if (!ok) {
        glDeleteProgram(prog);
        return 0;
    }
    // glUniform1i writes to the program in use, so this call must come first. The sampler value is
    // stored in the program and need not be set again for each frame.
    glUseProgram(prog);
    glUniform1i(glGetUniformLocation(prog, "diffuseTexture"), 0);
    return prog;
}

// Uploads one tightly packed vertex array and ties it to `slot`. The pointer call records the
// buffer bound at that moment, and the bound vertex array object keeps the result, so the caller
// must bind its vertex array first. GL copies the data, which may be freed afterwards.
void attribute(GLuint slot, GLuint buffer, const void* data, GLsizeiptr bytes, GLint components,
               GLenum type, GLboolean normalized) {
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glBufferData(GL_ARRAY_BUFFER, bytes, data, GL_STATIC_DRAW);
    glEnableVertexAttribArray(slot);
    glVertexAttribPointer(slot, components, type, normalized, 0, nullptr);
}

// Column-major 4x4 matrices, points multiplied on the right.
struct Mat4 {
    // Row r of column c is m[4 * c + r], so a translation sits in m[12] to m[14].
    float m[16];
};

// The product applies `b` to a point first and `a` last, so a chain of matrices reads from right
// to left.
Mat4 operator*(const Mat4& a, const Mat4& b) {
    Mat4 r;
    for (int c = 0; c < 4; ++c) {
        for (int row = 0; row < 4; ++row) {
            r.m[4 * c + row] = a.m[row] * b.m[4 * c] + a.m[4 + row] * b.m[4 * c + 1] +
                               a.m[8 + row] * b.m[4 * c + 2] + a.m[12 + row] * b.m[4 * c + 3];
        }
    }
    return r;
}

Mat4 identity() {
    return {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
}

Mat4 translation(float x, float y, float z) {
    Mat4 t = identity();
    t.m[12] = x;
    t.m[13] = y;
    t.m[14] = z;
    return t;
}

float radians(float degrees) {
    return static_cast<float>(static_cast<double>(degrees) * 0.017453292519943295);
}

// `fovDegrees` is the vertical angle: at 90, `f` is 1, and an aspect of 2 halves x. The eye looks
// down -z, and m[11] puts -z into w for the divide. With 5 and 10000 as planes, z = -5 gives a
// depth of -1 and z = -10000 gives 1.
Mat4 perspective(float fovDegrees, float aspect, float nearZ, float farZ) {
    const float f = 1.0f / std::tan(radians(fovDegrees) / 2.0f);
    Mat4 p{};
    p.m[0] = f / aspect;
    p.m[5] = f;
    p.m[10] = (farZ + nearZ) / (nearZ - farZ);
    p.m[11] = -1.0f;
    p.m[14] = (2.0f * farZ * nearZ) / (nearZ - farZ);
    return p;
}

// At -90 degrees the cosine is 0 and the sine -1, so (x, y, z) becomes (x, z, -y): a model whose
// up is z stands upright along y.
Mat4 rotationX(float degrees) {
    const float c = std::cos(radians(degrees));
    const float s = std::sin(radians(degrees));
    Mat4 r = identity();
    r.m[5] = c;
    r.m[6] = s;
    r.m[9] = -s;
    r.m[10] = c;
    return r;
}

// About the axis (x, y, z), normalised here.
Mat4 rotation(float degrees, float x, float y, float z) {
    const float c = std::cos(radians(degrees));
    const float s = std::sin(radians(degrees));
    const float k = 1.0f - c;
    // The axis must not have zero length. The terms below hold only for a unit axis, so x, y and z
    // are scaled before they are used.
    const float n = 1.0f / std::sqrt(x * x + y * y + z * z);
    x *= n;
    y *= n;
    z *= n;
    // Listed column by column. At 0 degrees `c` is 1 while `s` and `k` are 0, which leaves the
    // identity.
    return {{x * x + c * (1.0f - x * x), x * y * k + z * s, z * x * k - y * s, 0, x * y * k - z * s,
             y * y + c * (1.0f - y * y), y * z * k + x * s, 0, z * x * k + y * s, y * z * k - x * s,
             z * z + c * (1.0f - z * z), 0, 0, 0, 0, 1}};
}

} // namespace

// Returns four bytes per pixel, so a 2 x 2 image gives 16, or an empty vector when the file cannot
// be read or decoded. Emptiness is the sign of failure: `width` and `height` are set once the
// header and decoded size are known, even if the pixels then fail, and are left alone otherwise.
std::vector<std::uint8_t> decodePng(const std::string& path, std::uint32_t& width,
                                    std::uint32_t& height) {
    const std::vector<std::uint8_t> png = readFile(path);
    std::vector<std::uint8_t> rgba;
    spng_ctx* ctx = spng_ctx_new(0);
    spng_set_png_buffer(ctx, png.data(), png.size());
    spng_ihdr ihdr{};
    std::size_t size = 0;
    if (spng_get_ihdr(ctx, &ihdr) == 0 &&
        spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &size) == 0) {
        rgba.resize(size);
        if (spng_decode_image(ctx, rgba.data(), size, SPNG_FMT_RGBA8, 0) != 0) {
            rgba.clear();
        }
        width = ihdr.width;
        height = ihdr.height;
    }
    spng_ctx_free(ctx);
    return rgba;
}

// Every failure returns null, and the destructor of the half-built scene releases what exists by
// then.
std::unique_ptr<RawScene> RawScene::create(const std::string& resources, int width, int height,
                                           std::string& error, const std::string& modelFile) {
    std::unique_ptr<RawScene> scene(new RawScene());
    scene->width_ = width;
    scene->height_ = height;
    // An extension function has to be looked up at run time; without it the display stays
    // EGL_NO_DISPLAY and the test below reports it.
    auto getDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
        eglGetProcAddress("eglGetPlatformDisplayEXT"));
    scene->display_ = getDisplay != nullptr
                          ? getDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr)
                          : EGL_NO_DISPLAY;
    if (scene->display_ == EGL_NO_DISPLAY ||
        eglInitialize(scene->display_, nullptr, nullptr) != EGL_TRUE ||
        eglBindAPI(EGL_OPENGL_ES_API) != EGL_TRUE) {
        error = "no surfaceless EGL display";
        return nullptr;
    }
    const EGLint attributes[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
    // No config is given, since the context will never be paired with an EGL surface.
    scene->context_ =
        eglCreateContext(scene->display_, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
    if (scene->context_ == EGL_NO_CONTEXT) {
        error = "no OpenGL ES 2.0 context";
        return nullptr;
    }
    // `build` makes GL calls from its first steps on, so the context must be current by now.
    scene->makeCurrent();
    if (!scene->build(resources, modelFile, error)) {
        return nullptr;
    }
    return scene;
}

void RawScene::makeCurrent() const {
    // With no surface there is no default framebuffer to draw to: everything goes to the scene's
    // own framebuffer objects.
    eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_);
}

bool RawScene::build(const std::string& resources, const std::string& modelFile,
                     std::string& error) {
    // Vertex array objects are not in core OpenGL ES 2.0, so their functions come from the
    // extension.
    genVertexArrays_ =
        reinterpret_cast<PFNGLGENVERTEXARRAYSOESPROC>(eglGetProcAddress("glGenVertexArraysOES"));
    bindVertexArray_ =
        reinterpret_cast<PFNGLBINDVERTEXARRAYOESPROC>(eglGetProcAddress("glBindVertexArrayOES"));
    deleteVertexArrays_ = reinterpret_cast<PFNGLDELETEVERTEXARRAYSOESPROC>(
        eglGetProcAddress("glDeleteVertexArraysOES"));
    if (!genVertexArrays_ || !bindVertexArray_ || !deleteVertexArrays_) {
        error = "no OES_vertex_array_object";
        return false;
    }

    // The drawable: colour and depth renderbuffers at the frame's size.
    glGenFramebuffers(1, &framebuffer_);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    glGenRenderbuffers(1, &colour_);
    glBindRenderbuffer(GL_RENDERBUFFER, colour_);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8_OES, width_, height_);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour_);
    glGenRenderbuffers(1, &depth_);
    glBindRenderbuffer(GL_RENDERBUFFER, depth_);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT16, width_, height_);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth_);

    if (!buildCharacter(modelFile.empty() ? resources + "/demon.model" : modelFile,
                        resources + "/demon.png", error)) {
        return false;
    }
    characterProgram_ = program(resources, "character", false, true);
    // A location stays valid until its program is linked again, so one lookup serves all frames.
    characterMvp_ = glGetUniformLocation(characterProgram_, "modelViewProjectionMatrix");

    buildGround();
    reflectProgram_ = program(resources, "reflect", true, false);
    reflectModelView_ = glGetUniformLocation(reflectProgram_, "modelViewMatrix");
    reflectMvp_ = glGetUniformLocation(reflectProgram_, "modelViewProjectionMatrix");
    reflectNormal_ = glGetUniformLocation(reflectProgram_, "normalMatrix");
    if (characterProgram_ == 0 || reflectProgram_ == 0) {
        error = "the shaders in " + resources + " do not build";
        return false;
    }

    // Set once for both passes; `drawFrame` switches only which faces are culled.
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
    glClearColor(0.5f, 0.4f, 0.5f, 1.0f);
    // `readBack` writes four bytes per pixel here: 640 x 480 needs 1,228,800.
    pixels_.resize(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_) * 4);
    // Checks the screen's framebuffer, which `buildGround` has bound again before returning.
    return glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
}

bool RawScene::buildCharacter(const std::string& modelFile, const std::string& texture,
                              std::string& error) {
    const std::vector<std::uint8_t> file = readFile(modelFile);
    Block blocks[4];
    if (!readBlocks(file, blocks) || blocks[1].type != GL_FLOAT) {
        error = "cannot read the model " + modelFile;
        return false;
    }
    // 32-bit indices are drawn as 16-bit ones, as the module draws them.
    std::vector<std::uint16_t> narrowed;
    // Points into `file` or, after narrowing, into `narrowed`; both live until glBufferData has
    // copied the indices.
    const void* indices = blocks[0].data;
    GLsizeiptr indexBytes = blocks[0].bytes;
    if (blocks[0].type == GL_UNSIGNED_INT) {
        narrowed.resize(blocks[0].items);
        for (std::uint32_t i = 0; i < blocks[0].items; ++i) {
            std::uint32_t index = 0;
            std::memcpy(&index, blocks[0].data + 4 * std::size_t{i}, 4);
            // Keeps the low 16 bits: 65535 stays as it is, but 65536 would become 0, so a model
            // must not refer to vertices past 65535.
            narrowed[i] = static_cast<std::uint16_t>(index);
        }
        indices = narrowed.data();
        indexBytes = static_cast<GLsizeiptr>(narrowed.size() * 2);
    }
    characterIndices_ = static_cast<GLsizei>(blocks[0].items);

    genVertexArrays_(1, &characterVAO_);
    // Bound before the buffers are set up, so that the attribute pointers and the index buffer are
    // recorded in it and a frame has only to bind this one object.
    bindVertexArray_(characterVAO_);
    glGenBuffers(4, characterBuffers_);
    attribute(0, characterBuffers_[0], blocks[1].data, blocks[1].bytes,
              static_cast<GLint>(blocks[1].components), blocks[1].type, GL_FALSE);
    // The file holds texcoords before normals, while the slots have normals at 1 and texcoords at
    // 2; hence block 3 here and block 2 below.
    attribute(1, characterBuffers_[1], blocks[3].data, blocks[3].bytes,
              static_cast<GLint>(blocks[3].components), blocks[3].type, GL_FALSE);
    // Normalised, so that integer texcoords map to fractions: an unsigned 16-bit 65535 reads as
    // 1.0. Float data is not changed by the flag.
    attribute(2, characterBuffers_[2], blocks[2].data, blocks[2].bytes,
              static_cast<GLint>(blocks[2].components), blocks[2].type, GL_TRUE);
    // The index buffer binding belongs to the vertex array too, so it has to be made while
    // `characterVAO_` is bound.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, characterBuffers_[3]);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, indexBytes, indices, GL_STATIC_DRAW);

    std::uint32_t width = 0;
    std::uint32_t height = 0;
    const std::vector<std::uint8_t> rgba = decodePng(texture, width, height);
    if (rgba.empty()) {
        error = "cannot decode " + texture;
        return false;
    }
    glGenTextures(1, &characterTexture_);
    glBindTexture(GL_TEXTURE_2D, characterTexture_);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // This filter needs the full mipmap chain. Without glGenerateMipmap after the upload, the
    // texture would be incomplete and sample as black.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, static_cast<GLsizei>(width),
                 static_cast<GLsizei>(height), 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    glGenerateMipmap(GL_TEXTURE_2D);
    return true;
}

void RawScene::buildGround() {
    // A 400 x 400 square in the plane y = 0. The indices run counter-clockwise seen from above (0,
    // 2, 1 has its normal along +y), so back-face culling keeps the square while the eye is above
    // it.
    static const float positions[] = {-200, 0, -200, 200, 0, -200, 200, 0, 200, -200, 0, 200};
    static const float texcoords[] = {0, 1, 1, 1, 1, 0, 0, 0};
    static const float normals[] = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1};
    static const std::uint16_t indices[] = {0, 2, 1, 0, 3, 2};
    genVertexArrays_(1, &groundVAO_);
    bindVertexArray_(groundVAO_);
    glGenBuffers(4, groundBuffers_);
    attribute(0, groundBuffers_[0], positions, sizeof positions, 3, GL_FLOAT, GL_FALSE);
    attribute(1, groundBuffers_[1], normals, sizeof normals, 3, GL_FLOAT, GL_FALSE);
    attribute(2, groundBuffers_[2], texcoords, sizeof texcoords, 2, GL_FLOAT, GL_TRUE);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, groundBuffers_[3]);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof indices, indices, GL_STATIC_DRAW);

    // The mirror image's target: a colour texture and a depth renderbuffer.
    glGenTextures(1, &reflectTexture_);
    glBindTexture(GL_TEXTURE_2D, reflectTexture_);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // No mipmaps here: the image changes with each frame, and with a plain linear filter level 0
    // alone makes the texture complete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    // The null pointer reserves storage without filling it; `drawFrame` clears and draws it before
    // the ground samples it.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kReflectSize, kReflectSize, 0, GL_RGBA,
                 GL_UNSIGNED_BYTE, nullptr);
    glGenRenderbuffers(1, &reflectDepth_);
    glBindRenderbuffer(GL_RENDERBUFFER, reflectDepth_);
    // OpenGL ES 2.0 requires all attachments of a framebuffer to have the same size, so the depth
    // buffer follows the texture.
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT16, kReflectSize, kReflectSize);
    glGenFramebuffers(1, &reflectFramebuffer_);
    glBindFramebuffer(GL_FRAMEBUFFER, reflectFramebuffer_);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, reflectTexture_, 0);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, reflectDepth_);
    // Leaves the screen's framebuffer bound, which the completeness check in `build` relies on.
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
}

// Draws one frame in two passes, both with the same `angle_`, so that the character and its mirror
// image show the same pose. It leaves `framebuffer_` bound, which `readBack` reads from.
void RawScene::drawFrame() {
    // The mirror image: the character farther away, mirrored through the horizontal plane of
    // the eye (which reverses its winding).
    glBindFramebuffer(GL_FRAMEBUFFER, reflectFramebuffer_);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glViewport(0, 0, kReflectSize, kReflectSize);
    Mat4 scale = identity();
    scale.m[5] = -1;
    // The flip stands leftmost, so it acts last, on eye coordinates: the model's origin goes to
    // (0, 300, -800) and then to (0, -300, -800).
    Mat4 modelView =
        scale * translation(0, 300, -800) * rotationX(-90) * rotation(angle_, 0.7f, 0.3f, 1.0f);
    // The aspect is 1 because the target is square, whatever the shape of the screen.
    Mat4 mvp = perspective(90, 1.0f, 5, 10000) * modelView;
    glUseProgram(characterProgram_);
    glUniformMatrix4fv(characterMvp_, 1, GL_FALSE, mvp.m);
    glBindTexture(GL_TEXTURE_2D, characterTexture_);
    bindVertexArray_(characterVAO_);
    // The flip turns counter-clockwise triangles clockwise, so the outer faces now count as back
    // faces. Culling the front ones keeps the outside visible.
    glCullFace(GL_FRONT);
    // The null pointer is offset 0 in the index buffer recorded in the vertex array.
    glDrawElements(GL_TRIANGLES, characterIndices_, GL_UNSIGNED_SHORT, nullptr);

    // The screen: the character, then the ground showing the mirror image.
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    glViewport(0, 0, width_, height_);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    const Mat4 projection =
        perspective(90, static_cast<float>(width_) / static_cast<float>(height_), 5, 10000);
    modelView = translation(0, 150, -450) * rotationX(-90) * rotation(angle_, 0.7f, 0.3f, 1.0f);
    mvp = projection * modelView;
    // The program, texture and vertex array are still bound from the mirror pass; only the matrix
    // and the culled side change.
    glUniformMatrix4fv(characterMvp_, 1, GL_FALSE, mvp.m);
    glCullFace(GL_BACK);
    glDrawElements(GL_TRIANGLES, characterIndices_, GL_UNSIGNED_SHORT, nullptr);

    glUseProgram(reflectProgram_);
    // Puts the ground 50 below the eye and 250 in front of it, so its upper side is the one seen.
    modelView = translation(0, -50, -250);
    mvp = projection * modelView;
    // The upper-left 3 x 3 of the model-view matrix. It serves for normals as it is because the
    // matrix holds no uneven scaling; with this pure translation it is the identity.
    const float normal[9] = {modelView.m[0], modelView.m[1], modelView.m[2],
                             modelView.m[4], modelView.m[5], modelView.m[6],
                             modelView.m[8], modelView.m[9], modelView.m[10]};
    glUniformMatrix4fv(reflectModelView_, 1, GL_FALSE, modelView.m);
    glUniformMatrix4fv(reflectMvp_, 1, GL_FALSE, mvp.m);
    glUniformMatrix3fv(reflectNormal_, 1, GL_FALSE, normal);
    // Sampled only now that `framebuffer_` is the target: reading a texture while drawing into it
    // gives undefined results.
    glBindTexture(GL_TEXTURE_2D, reflectTexture_);
    bindVertexArray_(groundVAO_);
    glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, nullptr);

    // The step is a fixed angle per frame, not per unit of time, so the images do not depend on
    // how fast frames are drawn. From 359 the sum reaches 360 and wraps to 0.
    angle_ += 1.0f;
    if (angle_ >= 360.0f) {
        angle_ -= 360.0f;
    }
    ++framesDrawn_;
}

// Reads the framebuffer that is bound, so it belongs after `drawFrame`. The call returns only when
// the pixels are in `pixels_`, which means waiting for the drawing. Rows come bottom first.
void RawScene::readBack() {
    glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, pixels_.data());
}

RawScene::~RawScene() {
    if (context_ != EGL_NO_CONTEXT) {
        // The deletions act on the current context, which may be another scene's. Names still 0
        // from an unfinished build are ignored by GL.
        makeCurrent();
        glDeleteProgram(characterProgram_);
        glDeleteProgram(reflectProgram_);
        glDeleteTextures(1, &characterTexture_);
        glDeleteTextures(1, &reflectTexture_);
        glDeleteBuffers(4, characterBuffers_);
        glDeleteBuffers(4, groundBuffers_);
        // Null when creation failed before `build` had looked the functions up.
        if (deleteVertexArrays_ != nullptr) {
            deleteVertexArrays_(1, &characterVAO_);
            deleteVertexArrays_(1, &groundVAO_);
        }
        glDeleteRenderbuffers(1, &colour_);
        glDeleteRenderbuffers(1, &depth_);
        glDeleteRenderbuffers(1, &reflectDepth_);
        glDeleteFramebuffers(1, &framebuffer_);
        glDeleteFramebuffers(1, &reflectFramebuffer_);
        // Released first, because destroying a context that is still current only marks it for
        // later.
        eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(display_, context_);
    }
    // EGL hands out the same display for the same platform and arguments, so terminating it would
    // also end other contexts made on it; hence the flag.
    if (terminate_ && display_ != EGL_NO_DISPLAY) {
        eglTerminate(display_);
    }
}

} // namespace bench
