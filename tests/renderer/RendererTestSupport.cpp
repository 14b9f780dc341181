// SPDX-License-Identifier: MIT
#include "RendererTestSupport.h"

#include "platform/EAGLContext.h"
#include "platform/NSBundle.h"
#include "support/assetFixtures.h"
#include "tools/modelwriter/modelWriter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <spng.h>
#include <sstream>

namespace rendertest {
namespace {

// Lies in the test program, the binary that holds the renderer's code here, so its bundle is the
// one the renderer reads.
const char kTestBinaryAnchor = 0;

NSBundle* rendererBundle() {
    return NSBundle::bundleForClass(&kTestBinaryAnchor);
}

// The malloc block outlives the vector it is copied from; makeCubeModel hands each one to the
// model record, and mdlDestroyModel releases them with it.
template <typename T>
T* copyToHeap(const std::vector<T>& values) {
    auto* bytes = static_cast<T*>(std::malloc(values.size() * sizeof(T)));
    std::memcpy(bytes, values.data(), values.size() * sizeof(T));
    return bytes;
}

// Returns the bytes unchanged, since the stream is binary. A path that cannot be opened yields an
// empty string rather than an error.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The process's test context, released when the tests are done rather than at exit, when the
// thread's own record of its current context may already be gone.
class ContextEnvironment : public ::testing::Environment {
public:
    // Returns a reference to the one static pointer, so useTestContext can fill it and TearDown
    // can empty it.
    static std::shared_ptr<EAGLContext>& context() {
        static std::shared_ptr<EAGLContext> made;
        return made;
    }
    void TearDown() override {
        // The context stops being current before the reference to it is dropped.
        EAGLContext::setCurrentContext(nullptr);
        context().reset();
    }
};
// Static initialisation registers the environment before main runs the tests; GoogleTest then owns
// the object and deletes it.
[[maybe_unused]] ::testing::Environment* const kContextEnvironment =
    ::testing::AddGlobalTestEnvironment(new ContextEnvironment);

} // namespace

void useTestContext() {
    auto& context = ContextEnvironment::context();
    if (!context) {
        context = EAGLContext::initWithAPI(kEAGLRenderingAPIOpenGLES2);
    }
    ASSERT_NE(context, nullptr) << "no OpenGL ES 2.0 context";
    ASSERT_TRUE(EAGLContext::setCurrentContext(context));
    // One context serves all the tests, so errors left by an earlier one are discarded here;
    // otherwise the next test's pendingErrors() would report them as its own.
    while (glGetError() != GL_NO_ERROR) {
    }
}

TestFramebuffer::TestFramebuffer(GLsizei width, GLsizei height) : width_(width), height_(height) {
    glGenTextures(1, &color_);
    glBindTexture(GL_TEXTURE_2D, color_);
    // The default minifying filter expects mipmaps. Only level 0 is given below, so without this
    // the texture would be incomplete for sampling.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    // The null pointer reserves storage only: the pixels are undefined until something is drawn or
    // cleared.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glGenRenderbuffers(1, &depth_);
    glBindRenderbuffer(GL_RENDERBUFFER, depth_);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT16, width, height);
    glGenFramebuffers(1, &fbo_);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, color_, 0);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth_);
    // EXPECT rather than ASSERT, because ASSERT returns from the function, which a constructor
    // does not allow.
    EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
    // Unbound so that later texture calls cannot alter the colour attachment by accident. The
    // framebuffer and the renderbuffer stay bound.
    glBindTexture(GL_TEXTURE_2D, 0);
}

TestFramebuffer::~TestFramebuffer() {
    // If this framebuffer is still bound, deleting it puts the binding back to 0.
    glDeleteFramebuffers(1, &fbo_);
    glDeleteRenderbuffers(1, &depth_);
    glDeleteTextures(1, &color_);
}

std::vector<Rgba> readPixels(GLuint fbo, GLint x, GLint y, GLsizei width, GLsizei height) {
    std::vector<Rgba> pixels(static_cast<size_t>(width) * static_cast<size_t>(height));
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    // Rows must follow one another without padding to fit the vector. With an alignment of 8, for
    // instance, rows three pixels wide (12 bytes) would be spaced 16 bytes apart and run past its
    // end. The setting stays in force after the call.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

Rgba readPixel(GLuint fbo, GLint x, GLint y) {
    return readPixels(fbo, x, y, 1, 1)[0];
}

// ES 2.0 has no call to read a texture directly, so the level is attached to a temporary
// framebuffer and read from there. The width and height must be those of the level itself, as they
// are not checked.
std::vector<Rgba> readTextureLevel(GLuint texture, GLint level, GLsizei width, GLsizei height,
                                   GLenum* status) {
    GLuint fbo = 0;
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    // Core ES 2.0 takes only level 0 here; other levels depend on the GL_OES_fbo_render_mipmap
    // extension.
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, level);
    *status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    std::vector<Rgba> pixels;
    if (*status == GL_FRAMEBUFFER_COMPLETE) {
        pixels = readPixels(fbo, 0, 0, width, height);
    }
    // The framebuffer bound before the call is not restored, so a caller that goes on drawing must
    // bind its own again.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &fbo);
    return pixels;
}

GLint getInteger(GLenum pname) {
    // Room for one integer only, so a `pname` with several values, such as GL_VIEWPORT, must not
    // be asked for here. The value stays 0 if GL rejects the name.
    GLint value = 0;
    glGetIntegerv(pname, &value);
    return value;
}

GLint texParameter(GLenum pname) {
    GLint value = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, pname, &value);
    return value;
}

bool near(Rgba a, Rgba b, int tolerance) {
    // The 8-bit channels are promoted to int before subtraction, so 10 - 12 gives -2 instead of
    // wrapping around. Alpha counts like the other channels.
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
           std::abs(a.b - b.b) <= tolerance && std::abs(a.a - b.a) <= tolerance;
}

Rgba toRgba(float r, float g, float b) {
    const auto channel = [](float v) {
        // Rounds to nearest instead of truncating: 0.5 becomes 127.5 and then 128, so clearColor()
        // is {128, 102, 128, 255}.
        return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
    };
    return {channel(r), channel(g), channel(b), 255};
}

namespace {
// The reflection shader's look: a floor colour mixed in at a quarter.
Rgba overFloor(Rgba reflected) {
    // For the clear colour's red of 128 this gives 0.25 * 0.15 + 0.75 * 128 / 255 = 0.414, which
    // toRgba turns into 106.
    const auto mix = [](float floorValue, std::uint8_t value) {
        return 0.25f * floorValue + 0.75f * (static_cast<float>(value) / 255.0f);
    };
    return toRgba(mix(0.15f, reflected.r), mix(0.12f, reflected.g), mix(0.18f, reflected.b));
}
} // namespace

Rgba clearColor() {
    return toRgba(0.5f, 0.4f, 0.5f);
}
Rgba floorOverClearColor() {
    return overFloor(clearColor());
}
Rgba characterColor() {
    return {230, 60, 30, 255};
}
Rgba floorOverCharacterColor() {
    return overFloor(characterColor());
}

// Probes each name in turn, since GL offers no list of its objects. A name that was generated but
// never bound is not yet an object for textures, buffers and framebuffers, and anything above
// `limit` goes unseen.
std::set<GLuint> liveNames(GLboolean (*isName)(GLuint), GLuint limit) {
    std::set<GLuint> names;
    for (GLuint name = 1; name <= limit; ++name) {
        if (isName(name)) {
            names.insert(name);
        }
    }
    return names;
}

// Corners are not shared between faces because each face needs its own normal and texcoords, which
// makes 24 vertices and 36 indices.
demoModelRec* makeCubeModel(float halfSize, bool withTexcoords, bool withNormals) {
    struct Face {
        std::array<float, 3> normal, u, v;
    };
    // u x v = normal, so the corners -u-v, +u-v, +u+v, -u+v run counter-clockwise seen from
    // outside.
    const std::array<Face, 6> faces = {{
        {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
        {{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}},
        {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}},
        {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}},
        {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},
        {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}},
    }};
    const std::array<std::array<float, 2>, 4> corners = {{{-1, -1}, {1, -1}, {1, 1}, {-1, 1}}};

    std::vector<float> positions, texcoords, normals;
    std::vector<std::uint16_t> elements;
    for (const auto& face : faces) {
        // Index of the face's first vertex, taken before its corners are added: 0, 4, 8 and so on.
        const auto base = static_cast<std::uint16_t>(positions.size() / 3);
        for (const auto& corner : corners) {
            for (int axis = 0; axis < 3; ++axis) {
                // With a half-size of 80, the first face's corner (-1, -1) becomes 80 * (1, -1,
                // -1) = (80, -80, -80).
                positions.push_back(halfSize * (face.normal[axis] + corner[0] * face.u[axis] +
                                                corner[1] * face.v[axis]));
                normals.push_back(face.normal[axis]);
            }
            texcoords.push_back(0.5f * (corner[0] + 1));
            texcoords.push_back(0.5f * (corner[1] + 1));
        }
        // Two triangles that share the diagonal from corner 0 to corner 2; the third face, with
        // base 8, gets 8, 9, 10 and 8, 10, 11.
        for (int index : {0, 1, 2, 0, 2, 3}) {
            elements.push_back(static_cast<std::uint16_t>(base + index));
        }
    }

    // Zeroed memory leaves the texcoord and normal fields null and 0 when those arrays are not
    // asked for.
    auto* model = static_cast<demoModelRec*>(std::calloc(1, sizeof(demoModelRec)));
    model->numVertices = static_cast<std::uint32_t>(positions.size() / 3);
    model->positions = reinterpret_cast<std::uint8_t*>(copyToHeap(positions));
    model->positionType = GL_FLOAT;
    model->positionSize = 3;
    // Array sizes are in bytes, whereas the vertex and element counts are in items: 72 floats make
    // 288 bytes for 24 vertices.
    model->positionArraySize = static_cast<std::int32_t>(positions.size() * sizeof(float));
    if (withTexcoords) {
        model->texcoords = reinterpret_cast<std::uint8_t*>(copyToHeap(texcoords));
        model->texcoordType = GL_FLOAT;
        model->texcoordSize = 2;
        model->texcoordArraySize = static_cast<std::int32_t>(texcoords.size() * sizeof(float));
    }
    if (withNormals) {
        model->normals = reinterpret_cast<std::uint8_t*>(copyToHeap(normals));
        model->normalType = GL_FLOAT;
        model->normalSize = 3;
        model->normalArraySize = static_cast<std::int32_t>(normals.size() * sizeof(float));
    }
    model->elements = reinterpret_cast<std::uint8_t*>(copyToHeap(elements));
    model->elementType = GL_UNSIGNED_SHORT;
    model->numElements = static_cast<std::uint32_t>(elements.size());
    model->elementArraySize = static_cast<std::int32_t>(elements.size() * sizeof(std::uint16_t));
    model->primType = GL_TRIANGLES;
    return model;
}

demoSourceRec sourceRecord(const std::string& text) {
    // Points into `text` without copying. The size includes the terminating zero, so "abc" counts
    // as 4.
    return demoSourceRec{const_cast<char*>(text.c_str()),
                         static_cast<std::int32_t>(text.size() + 1), 0};
}

void writePng(const std::filesystem::path& path, const std::vector<Rgba>& pixels,
              std::uint32_t width, std::uint32_t height) {
    // Checked first because the image is declared as width x height whatever the vector holds; on
    // a mismatch nothing is written.
    ASSERT_EQ(pixels.size(), static_cast<size_t>(width) * height);
    quillmere::fixtures::PngImage image;
    image.width = width;
    image.height = height;
    image.colorType = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
    image.pixels.resize(pixels.size() * sizeof(Rgba));
    std::memcpy(image.pixels.data(), pixels.data(), image.pixels.size());
    quillmere::fixtures::writeFile(path, quillmere::fixtures::encodePng(image));
}

void writePng(const std::filesystem::path& path, std::uint32_t width, std::uint32_t height,
              Rgba color, Rgba checker, std::uint32_t cell) {
    std::vector<Rgba> pixels(static_cast<size_t>(width) * height);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            // Testing `cell` first keeps a size of 0, meaning one plain colour, from dividing by
            // zero. With cells of 16, pixel (16, 0) takes `checker` and (16, 16) takes `color`
            // again.
            const bool odd = cell > 0 && ((x / cell + y / cell) % 2) == 1;
            pixels[static_cast<size_t>(y) * width + x] = odd ? checker : color;
        }
    }
    writePng(path, pixels, width, height);
}

std::string moduleShader(const std::string& name) {
    return readFile(std::filesystem::path(QUILLMERE_RESOURCE_SOURCE_DIR) / name);
}

SceneResources::SceneResources(const std::set<std::string>& leaveOut) {
    for (const char* shader : {"character.vsh", "character.fsh", "reflect.vsh", "reflect.fsh"}) {
        if (!leaveOut.contains(shader)) {
            write(shader, moduleShader(shader));
        }
    }
    if (!leaveOut.contains("demon.model")) {
        demoModelRec* cube = makeCubeModel(kCubeHalfSize, true, true);
        std::string error;
        EXPECT_TRUE(quillmere::writeModelFile(folder() / "demon.model", *cube, {}, &error))
            << error;
        mdlDestroyModel(cube);
    }
    if (!leaveOut.contains("demon.png")) {
        writePng(folder() / "demon.png", 8, 8, characterColor(), characterColor(), 0);
    }

    NSBundle* bundle = rendererBundle();
    // Saved before the redirect so the destructor can put it back. Objects alive at the same time
    // would have to be destroyed in reverse order; optional::emplace meets this by destroying the
    // old one before it builds the new.
    previousResourcePath_ = bundle->resourcePath();
    bundle->setResourcePath(folder().string());
}

SceneResources::~SceneResources() {
    // Runs before the members are destroyed, so the bundle has stopped pointing at the folder by
    // the time `folder_` goes.
    rendererBundle()->setResourcePath(previousResourcePath_);
}

void SceneResources::write(const std::string& name, const std::string& bytes) const {
    // Truncation makes this a full replacement. The stream closes on return, so a renderer
    // initialised afterwards reads the whole content.
    std::ofstream out(folder() / name, std::ios::binary | std::ios::trunc);
    out << bytes;
}

} // namespace rendertest
