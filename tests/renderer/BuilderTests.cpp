// SPDX-License-Identifier: MIT
// The renderer's builders, checked by asking GL what they made and what they left behind.

#include "OpenGLRendererDetail.h"
#include "RendererFixture.h"
#include "platform/EAGLContext.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace rendertest {
namespace {

using ModelPtr = std::unique_ptr<demoModelRec, decltype(&mdlDestroyModel)>;

// The deleter travels with the pointer, so the model is freed even when a failed ASSERT leaves the
// test early.
ModelPtr cube(bool withTexcoords, bool withNormals) {
    return {makeCubeModel(10.0f, withTexcoords, withNormals), mdlDestroyModel};
}

// Reads the state of the vertex array bound at the time, so the one under test must still be
// bound.
GLint attrib(GLuint slot, GLenum pname) {
    GLint value = 0;
    glGetVertexAttribiv(slot, pname, &value);
    return value;
}

// Leaves the buffer bound to GL_ARRAY_BUFFER. That binding is not part of a vertex array, so the
// slots read through attrib do not change.
GLint bufferSize(GLuint buffer) {
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    GLint size = 0;
    glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &size);
    return size;
}

// Gives each test an initialised renderer with no GL error pending and an empty log, so that
// whatever shows up later comes from the test itself.
class BuilderTest : public RendererFixture {
protected:
    void SetUp() override {
        RendererFixture::SetUp();
        initRenderer();
        ASSERT_TRUE(pendingErrors().empty());
        // Drops what initialisation logged; the tests compare the whole log with the lines they
        // expect.
        log.clear();
        // The vertex array calls are an extension here, so the query is looked up at run time. If
        // it is missing, the fatal failure in SetUp keeps the test body from running.
        isVertexArray =
            reinterpret_cast<PFNGLISVERTEXARRAYOESPROC>(EAGLGetProcAddress("glIsVertexArrayOES"));
        ASSERT_NE(isVertexArray, nullptr);
    }

    PFNGLISVERTEXARRAYOESPROC isVertexArray = nullptr;
};

// ---- vertex arrays

struct VAOCase {
    // Shown in the trace of a failure. The two flags choose the optional arrays; positions are in
    // every case.
    const char* name;
    bool texcoords;
    bool normals;
};

// Builds a vertex array, reads its slots and buffers back from GL, then destroys it and checks
// that the names are gone. A failed ASSERT returns from this function only, so the caller's loop
// goes on with the next case.
void checkVAOBuildAndDestroy(OpenGLRenderer& renderer, PFNGLISVERTEXARRAYOESPROC isVertexArray,
                             const VAOCase& c) {
    ModelPtr model = cube(c.texcoords, c.normals);

    const GLuint vao = renderer.buildVAO(model.get());
    ASSERT_NE(vao, 0u);
    EXPECT_TRUE(isVertexArray(vao));
    // The builder leaves its vertex array bound, and the slot queries below depend on that.
    EXPECT_EQ(getInteger(GL_VERTEX_ARRAY_BINDING_OES), GLint(vao));

    // Slot, present, components, byte size, normalised.
    struct Slot {
        GLuint index;
        bool present;
        GLint components;
        GLint bytes;
        GLint normalised;
    };
    // The byte sizes come from the model, so each buffer must hold its whole array. Only texture
    // coordinates are expected to be normalised; for GL_FLOAT data GL ignores that flag, so this
    // pins the argument passed and not a visible effect.
    const Slot slots[] = {
        {0, true, 3, model->positionArraySize, GL_FALSE},
        {1, c.normals, 3, model->normalArraySize, GL_FALSE},
        {2, c.texcoords, 2, model->texcoordArraySize, GL_TRUE},
    };
    // Collects the names while the vertex array can still be asked for them: they are needed for
    // the sharing check and again after the destroy.
    std::vector<GLuint> buffers;
    for (const Slot& slot : slots) {
        SCOPED_TRACE(slot.index);
        EXPECT_EQ(attrib(slot.index, GL_VERTEX_ATTRIB_ARRAY_ENABLED), slot.present ? 1 : 0);
        const GLint buffer = attrib(slot.index, GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING);
        if (!slot.present) {
            // An absent array must leave its slot without a buffer; the remaining slot values are
            // then of no interest.
            EXPECT_EQ(buffer, 0);
            continue;
        }
        ASSERT_NE(buffer, 0);
        buffers.push_back(static_cast<GLuint>(buffer));
        EXPECT_EQ(attrib(slot.index, GL_VERTEX_ATTRIB_ARRAY_SIZE), slot.components);
        EXPECT_EQ(attrib(slot.index, GL_VERTEX_ATTRIB_ARRAY_TYPE), GL_FLOAT);
        // Tightly packed floats: 12 bytes for three components, 8 for two.
        EXPECT_EQ(attrib(slot.index, GL_VERTEX_ATTRIB_ARRAY_STRIDE), slot.components * 4);
        EXPECT_EQ(attrib(slot.index, GL_VERTEX_ATTRIB_ARRAY_NORMALIZED), slot.normalised);
        EXPECT_EQ(bufferSize(static_cast<GLuint>(buffer)), slot.bytes);
    }
    // The element buffer binding is stored in the vertex array, so it too has to be read before
    // the destroy.
    const GLint elements = getInteger(GL_ELEMENT_ARRAY_BUFFER_BINDING);
    ASSERT_NE(elements, 0);
    buffers.push_back(static_cast<GLuint>(elements));
    // Undoes the binding left by bufferSize. The element buffer stays bound, as it belongs to the
    // vertex array.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    GLint elementBytes = 0;
    glGetBufferParameteriv(GL_ELEMENT_ARRAY_BUFFER, GL_BUFFER_SIZE, &elementBytes);
    EXPECT_EQ(elementBytes, model->elementArraySize);
    // One buffer per array, none shared.
    EXPECT_EQ(std::set<GLuint>(buffers.begin(), buffers.end()).size(), buffers.size());

    renderer.destroyVAO(vao);
    EXPECT_FALSE(isVertexArray(vao));
    // GL goes back to binding 0 when the bound vertex array is deleted.
    EXPECT_EQ(getInteger(GL_VERTEX_ARRAY_BINDING_OES), 0);
    // Deleting a vertex array does not delete the buffers it refers to, so destroyVAO has to do
    // that itself.
    for (GLuint buffer : buffers) {
        EXPECT_FALSE(glIsBuffer(buffer)) << "buffer " << buffer << " survived";
    }
}

// Runs the four combinations of the two optional arrays. Errors and log lines are checked once at
// the end, which covers all of them.
TEST_F(BuilderTest, VAOHoldsThePresentArraysInBuffersAndDestroyFreesThemAll) {
    for (const VAOCase& c :
         {VAOCase{"all arrays", true, true}, VAOCase{"no normals", true, false},
          VAOCase{"no texcoords", false, true}, VAOCase{"positions only", false, false}}) {
        SCOPED_TRACE(c.name);
        checkVAOBuildAndDestroy(*renderer, isVertexArray, c);
    }
    EXPECT_TRUE(pendingErrors().empty());
    EXPECT_TRUE(log.lines().empty());
}

// GL_FIXED is a type to which GetGLTypeSize gives size 0, and the stride follows it to 0. GL takes
// stride 0 to mean tightly packed, and the type itself still reaches the slot unchanged.
TEST_F(BuilderTest, UnknownComponentTypeGivesStrideZero) {
    ModelPtr model = cube(false, false);
    model->positionType = GL_FIXED;
    const GLuint vao = renderer->buildVAO(model.get());
    EXPECT_EQ(attrib(0, GL_VERTEX_ATTRIB_ARRAY_STRIDE), 0);
    EXPECT_EQ(attrib(0, GL_VERTEX_ATTRIB_ARRAY_TYPE), GL_FIXED);
    renderer->destroyVAO(vao);
    EXPECT_TRUE(log.lines().empty());
}

// Comparing the sets of live buffer names before and after shows a stray creation as well as a
// stray deletion.
TEST_F(BuilderTest, NoModelAndNoNameMakeAndTouchNothing) {
    const auto buffersBefore = liveNames(glIsBuffer);
    EXPECT_EQ(renderer->buildVAO(nullptr), 0u);
    renderer->destroyVAO(0);
    EXPECT_EQ(liveNames(glIsBuffer), buffersBefore);
    EXPECT_TRUE(pendingErrors().empty());
    EXPECT_TRUE(log.lines().empty());
}

// GL_FIXED and GL_HALF_FLOAT_OES are real GL types, yet they are expected to give 0 just as the
// meaningless type 0 does. A caller therefore cannot tell them apart by the size.
TEST(GLTypeSize, KnownTypesAndOthers) {
    const std::pair<GLenum, GLint> table[] = {
        {GL_BYTE, 1},
        {GL_UNSIGNED_BYTE, 1},
        {GL_SHORT, 2},
        {GL_UNSIGNED_SHORT, 2},
        {GL_INT, 4},
        {GL_UNSIGNED_INT, 4},
        {GL_FLOAT, 4},
        {GL_FIXED, 0},
        {GL_HALF_FLOAT_OES, 0},
        {0, 0},
    };
    for (const auto& [type, size] : table) {
        EXPECT_EQ(GetGLTypeSize(type), size) << std::hex << type;
    }
}

// ---- textures

struct Image {
    // Owns the pixels that record points into. Moving an Image keeps the vector's storage and so
    // the pointer; a copy's record would still point into the original.
    std::vector<std::uint8_t> bytes;
    demoImageRec record;
};

Image makeImage(std::uint32_t width, std::uint32_t height, GLenum format, int bytesPerPixel) {
    Image image;
    image.bytes.resize(static_cast<size_t>(width) * height * bytesPerPixel);
    for (size_t i = 0; i < image.bytes.size(); ++i) {
        // The pattern runs 3, 20, 37 and so on, wrapping at 256: byte 15 is 258 - 256 = 2. As 17
        // is odd, the first 256 bytes all differ, so a shifted or swapped upload cannot match by
        // chance.
        image.bytes[i] = static_cast<std::uint8_t>(17 * i + 3);
    }
    // The last field is the row length without padding, 3 * 3 = 9 bytes for a row of three RGB
    // pixels.
    image.record = demoImageRec{
        image.bytes.data(), static_cast<std::int32_t>(image.bytes.size()),    width, height, format,
        GL_UNSIGNED_BYTE,   width * static_cast<std::uint32_t>(bytesPerPixel)};
    return image;
}

TEST_F(BuilderTest, TextureHasItsParametersAndAMipmapChain) {
    Image image = makeImage(4, 4, GL_RGBA, 4);
    const GLuint texture = renderer->buildTexture(&image.record);
    ASSERT_NE(texture, 0u);
    // The texture stays bound after the build, which is what lets the parameter queries below
    // reach it.
    EXPECT_EQ(getInteger(GL_TEXTURE_BINDING_2D), GLint(texture));
    EXPECT_EQ(texParameter(GL_TEXTURE_WRAP_S), GL_CLAMP_TO_EDGE);
    EXPECT_EQ(texParameter(GL_TEXTURE_WRAP_T), GL_CLAMP_TO_EDGE);
    EXPECT_EQ(texParameter(GL_TEXTURE_MAG_FILTER), GL_LINEAR);
    EXPECT_EQ(texParameter(GL_TEXTURE_MIN_FILTER), GL_LINEAR_MIPMAP_LINEAR);
    EXPECT_EQ(getInteger(GL_UNPACK_ALIGNMENT), 1);

    GLenum status = 0;
    const auto level0 = readTextureLevel(texture, 0, 4, 4, &status);
    ASSERT_EQ(status, GLenum(GL_FRAMEBUFFER_COMPLETE));
    // Compares all 4 * 4 * 4 = 64 bytes, so row order and channel order are checked along with the
    // values.
    EXPECT_EQ(0, std::memcmp(level0.data(), image.bytes.data(), image.bytes.size()));
    // Levels 1 (2x2) and 2 (1x1) exist only when the chain was generated.
    for (GLint level : {1, 2}) {
        // One pixel is enough, since only the status matters: a level that does not exist cannot
        // make a complete framebuffer.
        readTextureLevel(texture, level, 1, 1, &status);
        EXPECT_EQ(status, GLenum(GL_FRAMEBUFFER_COMPLETE)) << "level " << level;
    }
    glDeleteTextures(1, &texture);
    EXPECT_TRUE(pendingErrors().empty());
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(BuilderTest, TextureRowsNotAMultipleOfFourBytesUploadIntact) {
    // 3 pixels of 3 bytes: 9-byte rows, read as tightly packed.
    Image image = makeImage(3, 2, GL_RGB, 3);
    // With GL's default unpack alignment of 4, each 9-byte row would be taken as 12 bytes and the
    // second row read from byte 12 instead of 9.
    const GLuint texture = renderer->buildTexture(&image.record);
    GLenum status = 0;
    const auto pixels = readTextureLevel(texture, 0, 3, 2, &status);
    ASSERT_EQ(status, GLenum(GL_FRAMEBUFFER_COMPLETE));
    // Pixel 3 opens the second row and must match bytes 9 to 11. Alpha is not compared, as the
    // source has none.
    for (size_t i = 0; i < pixels.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(pixels[i].r, image.bytes[3 * i]);
        EXPECT_EQ(pixels[i].g, image.bytes[3 * i + 1]);
        EXPECT_EQ(pixels[i].b, image.bytes[3 * i + 2]);
    }
    glDeleteTextures(1, &texture);
    EXPECT_TRUE(pendingErrors().empty());
}

TEST_F(BuilderTest, NoImageMakesNoTexture) {
    const auto before = liveNames(glIsTexture);
    EXPECT_EQ(renderer->buildTexture(nullptr), 0u);
    EXPECT_EQ(liveNames(glIsTexture), before);
    EXPECT_TRUE(pendingErrors().empty());
    EXPECT_TRUE(log.lines().empty());
}

// ---- framebuffers

GLint attachmentParameter(GLenum attachment, GLenum pname) {
    // Asks about the framebuffer bound at the time, so callers rely on the builder leaving its own
    // bound.
    GLint value = 0;
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, attachment, pname, &value);
    return value;
}

TEST_F(BuilderTest, FramebufferHasColourTextureAndDepthAndDestroyDeletesAll) {
    const GLuint fbo = renderer->buildFBOWithWidth(512, 512);
    ASSERT_NE(fbo, 0u);
    EXPECT_EQ(getInteger(GL_FRAMEBUFFER_BINDING), GLint(fbo));
    EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));

    ASSERT_EQ(attachmentParameter(GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE),
              GL_TEXTURE);
    // The names of the attachments are taken now because they can no longer be asked for once the
    // framebuffer is gone.
    const auto texture = static_cast<GLuint>(
        attachmentParameter(GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME));
    EXPECT_EQ(attachmentParameter(GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_TEXTURE_LEVEL),
              0);
    EXPECT_EQ(getInteger(GL_TEXTURE_BINDING_2D), GLint(texture));
    EXPECT_EQ(texParameter(GL_TEXTURE_WRAP_S), GL_CLAMP_TO_EDGE);
    EXPECT_EQ(texParameter(GL_TEXTURE_WRAP_T), GL_CLAMP_TO_EDGE);
    EXPECT_EQ(texParameter(GL_TEXTURE_MAG_FILTER), GL_LINEAR);
    // GL's default here is a mipmap filter, which would need levels beyond 0 before the texture
    // could be sampled.
    EXPECT_EQ(texParameter(GL_TEXTURE_MIN_FILTER), GL_LINEAR);

    ASSERT_EQ(attachmentParameter(GL_DEPTH_ATTACHMENT, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE),
              GL_RENDERBUFFER);
    const auto depth = static_cast<GLuint>(
        attachmentParameter(GL_DEPTH_ATTACHMENT, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME));
    // The size and format queries below act on the bound renderbuffer, so this also checks that
    // they look at the right one.
    EXPECT_EQ(getInteger(GL_RENDERBUFFER_BINDING), GLint(depth));
    GLint value = 0;
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_WIDTH, &value);
    EXPECT_EQ(value, 512);
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_HEIGHT, &value);
    EXPECT_EQ(value, 512);
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_INTERNAL_FORMAT, &value);
    EXPECT_EQ(value, GL_DEPTH_COMPONENT16);
    EXPECT_EQ(attachmentParameter(GL_STENCIL_ATTACHMENT, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE),
              GL_NONE);

    // The colour texture is 512 x 512: its last pixel is read, the one beyond is not.
    glClearColor(0.0f, 1.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    // With 512 pixels per side, 511 is the last valid index, so this reads the far corner.
    EXPECT_EQ(readPixel(fbo, 511, 511), (Rgba{0, 255, 0, 255}));
    // Starts with a value that differs from the clear colour, so a pixel that was really read
    // would show. Column 512 is the first one outside.
    Rgba beyond{1, 2, 3, 4};
    glReadPixels(512, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, &beyond);
    EXPECT_EQ(beyond, (Rgba{1, 2, 3, 4}));
    EXPECT_TRUE(pendingErrors().empty());

    // Gets only the framebuffer's name, yet the texture and the depth buffer must go too; GL would
    // keep both when just the framebuffer is deleted.
    renderer->destroyFBO(fbo);
    EXPECT_FALSE(glIsFramebuffer(fbo));
    EXPECT_FALSE(glIsTexture(texture));
    EXPECT_FALSE(glIsRenderbuffer(depth));
    EXPECT_EQ(getInteger(GL_FRAMEBUFFER_BINDING), 0);
    EXPECT_TRUE(pendingErrors().empty());
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(BuilderTest, DestroyingFramebufferZeroDoesNothing) {
    // With a real framebuffer bound, a destroy that reset the binding or deleted the attachments
    // of the current one would be noticed.
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer->name());
    const auto framebuffers = liveNames(glIsFramebuffer);
    const auto textures = liveNames(glIsTexture);
    const auto renderbuffers = liveNames(glIsRenderbuffer);
    renderer->destroyFBO(0);
    EXPECT_EQ(getInteger(GL_FRAMEBUFFER_BINDING), GLint(framebuffer->name()));
    EXPECT_EQ(liveNames(glIsFramebuffer), framebuffers);
    EXPECT_EQ(liveNames(glIsTexture), textures);
    EXPECT_EQ(liveNames(glIsRenderbuffer), renderbuffers);
    EXPECT_TRUE(pendingErrors().empty());
}

TEST_F(BuilderTest, IncompleteFramebufferGivesZeroItsLineAndLeavesNothing) {
    const auto framebuffers = liveNames(glIsFramebuffer);
    const auto textures = liveNames(glIsTexture);
    const auto renderbuffers = liveNames(glIsRenderbuffer);
    // Attachments of size zero make the framebuffer incomplete, which drives the builder into its
    // failure path after its objects have been made.
    EXPECT_EQ(renderer->buildFBOWithWidth(0, 0), 0u);
    EXPECT_EQ(log.lines(),
              std::vector<std::string>{"failed to make complete framebuffer object 8cd6"});
    // All three kinds are compared because a failed build has to take back the framebuffer, the
    // texture and the renderbuffer.
    EXPECT_EQ(liveNames(glIsFramebuffer), framebuffers);
    EXPECT_EQ(liveNames(glIsTexture), textures);
    EXPECT_EQ(liveNames(glIsRenderbuffer), renderbuffers);
    EXPECT_EQ(getInteger(GL_FRAMEBUFFER_BINDING), 0);
    EXPECT_TRUE(pendingErrors().empty());
}

// ---- the GL error check

TEST(GLErrorString, NamesTheCoreErrorsOnly) {
    EXPECT_STREQ(GetGLErrorString(GL_NO_ERROR), "GL_NO_ERROR");
    EXPECT_STREQ(GetGLErrorString(GL_INVALID_ENUM), "GL_INVALID_ENUM");
    EXPECT_STREQ(GetGLErrorString(GL_INVALID_VALUE), "GL_INVALID_VALUE");
    EXPECT_STREQ(GetGLErrorString(GL_INVALID_OPERATION), "GL_INVALID_OPERATION");
    // This and the next are genuine GL errors, but they get the same text as an unknown number.
    EXPECT_STREQ(GetGLErrorString(GL_OUT_OF_MEMORY), "(ERROR: Unknown Error Enum)");
    EXPECT_STREQ(GetGLErrorString(GL_INVALID_FRAMEBUFFER_OPERATION), "(ERROR: Unknown Error Enum)");
    EXPECT_STREQ(GetGLErrorString(0x1234), "(ERROR: Unknown Error Enum)");
}

// Mesa keeps a single error flag (a second error waits until the first is read), so a queue
// that holds several errors at once is played from a list.
std::vector<GLenum> scriptedErrors;
// Can stand in for glGetError: it hands out the listed errors from the front, and GL_NO_ERROR once
// the list is empty, which is what ends the draining.
GLenum nextScriptedError() {
    if (scriptedErrors.empty()) {
        return GL_NO_ERROR;
    }
    const GLenum error = scriptedErrors.front();
    scriptedErrors.erase(scriptedErrors.begin());
    return error;
}

TEST(LogGLErrors, OneLinePerPendingErrorInOrderAndNoneForNone) {
    LogCapture log;
    scriptedErrors = {GL_INVALID_OPERATION, GL_INVALID_VALUE};
    // File and line are passed in by the caller and must come out in the text unchanged.
    LogGLErrorsFrom(nextScriptedError, "OpenGLRenderer.cpp", 42);
    EXPECT_EQ(log.lines(),
              (std::vector<std::string>{
                  "GLError GL_INVALID_OPERATION set in File:OpenGLRenderer.cpp Line:42",
                  "GLError GL_INVALID_VALUE set in File:OpenGLRenderer.cpp Line:42"}));
    log.clear();
    // The first call emptied the list, so this one finds nothing to report.
    LogGLErrorsFrom(nextScriptedError, "OpenGLRenderer.cpp", 43);
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(BuilderTest, EachCheckDrainsTheRealQueueAndNamesItsOwnPlace) {
    ModelPtr model = cube(true, true);
    Image image = makeImage(2, 2, GL_RGBA, 4);

    // Raised before the build on purpose: the check inside buildVAO finds the error pending and
    // reports it.
    glEnable(0xFFFF); // GL_INVALID_ENUM
    const GLuint vao = renderer->buildVAO(model.get());
    glLineWidth(-1.0f); // GL_INVALID_VALUE
    const GLuint texture = renderer->buildTexture(&image.record);
    // No error pending: no line.
    renderer->destroyVAO(vao);

    const auto lines = log.lines();
    // One line for each raised error. A third would mean that an error was reported twice or that
    // a builder raised one of its own.
    ASSERT_EQ(lines.size(), 2u);
    const std::string enumPrefix = "GLError GL_INVALID_ENUM set in File:OpenGLRenderer.cpp Line:";
    const std::string valuePrefix = "GLError GL_INVALID_VALUE set in File:OpenGLRenderer.cpp Line:";
    ASSERT_TRUE(lines[0].starts_with(enumPrefix)) << lines[0];
    ASSERT_TRUE(lines[1].starts_with(valuePrefix)) << lines[1];
    // What follows the prefix is the line number, which must differ because the two errors were
    // found by checks in different places.
    EXPECT_NE(lines[0].substr(enumPrefix.size()), lines[1].substr(valuePrefix.size()));
    EXPECT_TRUE(pendingErrors().empty());
    glDeleteTextures(1, &texture);
}

// ---- programs

const std::string kVertex = "attribute vec4 inPosition;\n"
                            "attribute vec2 inTexcoord;\n"
                            "attribute vec3 inNormal;\n"
                            "varying vec2 varTexcoord;\n"
                            "void main() { gl_Position = inPosition + vec4(inNormal, 0.0);"
                            " varTexcoord = inTexcoord; }\n";
// Neither shader text has a #version line; the builder puts "#version 100" in front, as the
// compile failure logs below show.
const std::string kFragment = "precision mediump float;\n"
                              "uniform sampler2D diffuseTexture;\n"
                              "varying vec2 varTexcoord;\n"
                              "void main() { gl_FragColor = texture2D(diffuseTexture, "
                              "varTexcoord); }\n";

// Adds a program build that first records the live programs and shaders, so a failing build can be
// checked for leftovers.
class ProgramTest : public BuilderTest {
protected:
    GLuint build(const std::string& vertex, const std::string& fragment, bool withNormal = true,
                 bool withTexcoord = true) {
        const demoSourceRec vertexRecord = sourceRecord(vertex);
        const demoSourceRec fragmentRecord = sourceRecord(fragment);
        // Taken afresh on each call, so expectNothingLeft judges the latest build only.
        programsBefore = liveNames(glIsProgram);
        shadersBefore = liveNames(glIsShader);
        return renderer->buildProgramWithVertexSource(&vertexRecord, &fragmentRecord,
                                                      withNormal ? GL_TRUE : GL_FALSE,
                                                      withTexcoord ? GL_TRUE : GL_FALSE);
    }

    // A failed build leaves no program and no shader behind.
    void expectNothingLeft() {
        EXPECT_EQ(liveNames(glIsProgram), programsBefore);
        EXPECT_EQ(liveNames(glIsShader), shadersBefore);
        EXPECT_TRUE(pendingErrors().empty());
    }

    std::set<GLuint> programsBefore, shadersBefore;
};

TEST_F(ProgramTest, CleanPairBuildsSilentlyWithBoundSlotsAndSamplerOnUnitZero) {
    const GLuint program = build(kVertex, kFragment);
    ASSERT_NE(program, 0u);
    EXPECT_TRUE(log.lines().empty());
    EXPECT_EQ(getInteger(GL_CURRENT_PROGRAM), GLint(program));
    EXPECT_EQ(glGetAttribLocation(program, "inPosition"), 0);
    EXPECT_EQ(glGetAttribLocation(program, "inNormal"), 1);
    EXPECT_EQ(glGetAttribLocation(program, "inTexcoord"), 2);
    // Starts at -1 so that the expected 0 can only have come from GL.
    GLint sampler = -1;
    glGetUniformiv(program, glGetUniformLocation(program, "diffuseTexture"), &sampler);
    EXPECT_EQ(sampler, 0);
    // The shaders went with the program's name: only the program holds them.
    GLint attached = 0;
    glGetProgramiv(program, GL_ATTACHED_SHADERS, &attached);
    EXPECT_EQ(attached, 2);
    // A program in use is merely marked for deletion, so it is taken out of use first.
    glUseProgram(0);
    glDeleteProgram(program);
    // The shaders vanish with the program only if the builder had already marked them for
    // deletion; otherwise they would outlive it.
    EXPECT_EQ(liveNames(glIsShader), shadersBefore);
    EXPECT_TRUE(pendingErrors().empty());
}

// An attribute whose flag is off gets no location from the builder. Its location after the build
// proves nothing, since the linker may pick the same slot on its own (Mesa puts an unbound
// inNormal on 1), so the program is linked again with another active attribute bound to that
// slot: had the builder bound the name there too, the relink would either fail (two attributes
// on one slot) or put both there.
TEST_F(ProgramTest, AttributeWithoutItsFlagIsNeverBound) {
    // All four attributes feed an output, which keeps the linker from dropping any of them as
    // inactive.
    const std::string vertex = "attribute vec4 inPosition;\n"
                               "attribute vec2 inTexcoord;\n"
                               "attribute vec3 inNormal;\n"
                               "attribute vec4 inDecoy;\n"
                               "varying vec2 varTexcoord;\n"
                               "void main() { gl_Position = inPosition + vec4(inNormal, 0.0) +"
                               " inDecoy; varTexcoord = inTexcoord; }\n";
    struct Attribute {
        const char* name;
        GLint slot;
        bool flagged;
    };
    // With both flags on, the second loop below has nothing to do; with both off it runs twice on
    // the same program.
    const struct {
        bool withNormal, withTexcoord;
    } cases[] = {{true, true}, {false, true}, {true, false}, {false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("normal ") + (c.withNormal ? "on" : "off") + ", texcoord " +
                     (c.withTexcoord ? "on" : "off"));
        const GLuint program = build(vertex, kFragment, c.withNormal, c.withTexcoord);
        ASSERT_NE(program, 0u);
        const Attribute attributes[] = {{"inPosition", 0, true},
                                        {"inNormal", 1, c.withNormal},
                                        {"inTexcoord", 2, c.withTexcoord}};
        for (const Attribute& a : attributes) {
            if (a.flagged) {
                EXPECT_EQ(glGetAttribLocation(program, a.name), a.slot) << a.name;
            }
        }
        for (const Attribute& a : attributes) {
            if (a.flagged) {
                continue;
            }
            SCOPED_TRACE(a.name);
            // Takes effect only at the next link. In the case with both flags off, inDecoy is
            // bound to 1 and then to 2, the later binding replacing the earlier one.
            glBindAttribLocation(program, static_cast<GLuint>(a.slot), "inDecoy");
            glLinkProgram(program);
            GLint linked = GL_FALSE;
            glGetProgramiv(program, GL_LINK_STATUS, &linked);
            ASSERT_EQ(linked, GL_TRUE);
            EXPECT_EQ(glGetAttribLocation(program, "inDecoy"), a.slot);
            const GLint location = glGetAttribLocation(program, a.name);
            // A location of -1 would also differ from the slot, so the attribute must first be
            // shown to be active.
            EXPECT_GE(location, 0);
            EXPECT_NE(location, a.slot);
        }
        glUseProgram(0);
        glDeleteProgram(program);
    }
    EXPECT_TRUE(log.lines().empty());
    EXPECT_TRUE(pendingErrors().empty());
}

// Both flags are on by default although the shader lacks those attributes. GL accepts bindings for
// names a program does not use, and ignores a sampler value set at location -1, so no error is
// expected.
TEST_F(ProgramTest, ProgramWithoutSamplerStillBuilds) {
    const GLuint program =
        build("attribute vec4 inPosition;\nvoid main() { gl_Position = inPosition; }\n",
              "precision mediump float;\nvoid main() { gl_FragColor = vec4(1.0); }\n");
    EXPECT_NE(program, 0u);
    EXPECT_TRUE(log.lines().empty());
    EXPECT_TRUE(pendingErrors().empty());
    glDeleteProgram(program);
}

TEST_F(ProgramTest, VertexCompileFailureLogsThePrefixedTextAndSkipsTheFragment) {
    const std::string broken = "attribute vec4 inPosition;\nvoid main() { gl_Position = ; }\n";
    EXPECT_EQ(build(broken, kFragment), 0u);
    const auto lines = log.lines();
    // One line with the compiler's text and one with the source as compiled. The fragment source
    // is valid, so only the vertex stage has anything to say.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[0].starts_with("Vtx Shader compile log:0:")) << lines[0];
    EXPECT_EQ(lines[1], "Failed to compile vtx shader:\n#version 100\n" + broken);
    expectNothingLeft();
}

TEST_F(ProgramTest, FragmentCompileFailureLogsThePrefixedText) {
    const std::string broken = "precision mediump float;\nvoid main() { gl_FragColor = ; }\n";
    EXPECT_EQ(build(kVertex, broken), 0u);
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 2u);
    // Here a line break stands between prefix and compiler text, unlike in the vertex message.
    EXPECT_TRUE(lines[0].starts_with("Frag Shader compile log:\n0:")) << lines[0];
    EXPECT_EQ(lines[1], "Failed to compile frag shader:\n#version 100\n" + broken);
    // By now the vertex shader has compiled, so it has to be deleted along with the failed one.
    expectNothingLeft();
}

TEST_F(ProgramTest, CompileWarningsAreLoggedAndTheBuildGoesOn) {
    // Mesa keeps compiled shaders in a cache across runs, and a shader taken from there has no
    // log: a text of its own per run is compiled for real.
    const std::string warned =
        "#extension GL_QUILLMERE_none : warn\n" + kVertex + "// run " +
        std::to_string(std::chrono::system_clock::now().time_since_epoch().count()) + "\n";
    // Asking for an unknown extension with "warn" gives a warning, where "require" would be an
    // error, so the shader still compiles.
    const GLuint program = build(warned, kFragment);
    EXPECT_NE(program, 0u);
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with("Vtx Shader compile log:0:2(")) << lines[0];
    EXPECT_NE(lines[0].find("warning"), std::string::npos) << lines[0];
    glDeleteProgram(program);
}

TEST_F(ProgramTest, LinkFailureLogsAndLeavesNothing) {
    // The fragment shader reads a varying that the vertex shader does not declare. Each compiles
    // alone, and the mismatch appears only at the link.
    const std::string unmatched = "precision mediump float;\nvarying vec4 neverWritten;\n"
                                  "void main() { gl_FragColor = neverWritten; }\n";
    EXPECT_EQ(build(kVertex, unmatched), 0u);
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[0].starts_with("Program link log:\n")) << lines[0];
    EXPECT_EQ(lines[1], "Failed to link program");
    expectNothingLeft();
}

TEST_F(ProgramTest, ValidationFailureLogsAndLeavesNothing) {
    // Two samplers of different kinds both on unit 0 link but do not validate.
    const std::string clash = "precision mediump float;\nuniform sampler2D diffuseTexture;\n"
                              "uniform samplerCube other;\nvarying vec2 varTexcoord;\n"
                              "void main() { gl_FragColor = texture2D(diffuseTexture, "
                              "varTexcoord) + textureCube(other, vec3(1.0)); }\n";
    // Neither sampler is moved off unit 0: the builder sets diffuseTexture to 0, and the other
    // keeps GL's initial value of 0.
    EXPECT_EQ(build(kVertex, clash), 0u);
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[0].starts_with("Program validate log:\n")) << lines[0];
    EXPECT_EQ(lines[1], "Failed to validate program");
    expectNothingLeft();
}

TEST_F(ProgramTest, MissingSourceBuildsNothingAndCallsNoGL) {
    const demoSourceRec source = sourceRecord(kVertex);
    const auto programs = liveNames(glIsProgram);
    // Starts from no current program, so a program put to use by either call would show in the
    // check below.
    glUseProgram(0);
    // Each source is left out in turn while the other is valid, so both null checks are reached.
    EXPECT_EQ(renderer->buildProgramWithVertexSource(nullptr, &source, GL_FALSE, GL_TRUE), 0u);
    EXPECT_EQ(renderer->buildProgramWithVertexSource(&source, nullptr, GL_FALSE, GL_TRUE), 0u);
    EXPECT_EQ(liveNames(glIsProgram), programs);
    EXPECT_EQ(getInteger(GL_CURRENT_PROGRAM), 0);
    EXPECT_TRUE(log.lines().empty());
    EXPECT_TRUE(pendingErrors().empty());
}

} // namespace
} // namespace rendertest
