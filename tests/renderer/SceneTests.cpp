// SPDX-License-Identifier: MIT
// The renderer's life on a real context: initialisation, frames read back pixel by pixel, resizes,
// teardown, and a scene with each of its resources missing in turn.

#include "RendererFixture.h"
#include "math/matrixUtil.h"
#include "platform/NSBundle.h"
#include "support/Rows.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace rendertest {
namespace {

using Matrix = std::array<GLfloat, 16>;

// The renderer's programs are told apart by their uniforms: only the reflection program has a
// normal matrix.
GLuint findProgram(bool reflection) {
    for (GLuint program : liveNames(glIsProgram)) {
        if ((glGetUniformLocation(program, "normalMatrix") >= 0) == reflection) {
            return program;
        }
    }
    return 0;
}

// The framebuffer the renderer made for the mirror image: the one that is not the test's.
GLuint findReflectionFramebuffer(GLuint testFramebuffer) {
    for (GLuint fbo : liveNames(glIsFramebuffer)) {
        if (fbo != testFramebuffer) {
            return fbo;
        }
    }
    return 0;
}

// The on-screen character's model-view-projection matrix at `angle` degrees.
Matrix screenCharacterMvp(float angle, float aspect) {
    Matrix projection, modelView, mvp;
    mtxLoadPerspective(projection.data(), 90, aspect, 5, 10000);
    mtxLoadTranslate(modelView.data(), 0, 150, -450);
    mtxRotateXApply(modelView.data(), -90);
    mtxRotateApply(modelView.data(), angle, 0.7f, 0.3f, 1.0f);
    mtxMultiply(mvp.data(), projection.data(), modelView.data());
    return mvp;
}

// The mirror pass's matrix at `angle` degrees (its view is always square).
Matrix mirrorCharacterMvp(float angle) {
    Matrix projection, modelView, mvp;
    mtxLoadPerspective(projection.data(), 90, 1, 5, 10000);
    mtxLoadIdentity(modelView.data());
    mtxScaleApply(modelView.data(), 1, -1, 1);
    mtxTranslateApply(modelView.data(), 0, 300, -800);
    mtxRotateXApply(modelView.data(), -90);
    mtxRotateApply(modelView.data(), angle, 0.7f, 0.3f, 1.0f);
    mtxMultiply(mvp.data(), projection.data(), modelView.data());
    return mvp;
}

bool nearlyEqual(const Matrix& a, const Matrix& b) {
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::fabs(a[i] - b[i]) > 1e-4f * (1.0f + std::fabs(b[i]))) {
            return false;
        }
    }
    return true;
}

// Records the character's matrix after every frame, the one drawn during initialisation too
// (which comes through this override).
class RecordingRenderer : public OpenGLRenderer {
public:
    void render() override {
        OpenGLRenderer::render();
        Matrix mvp{};
        const GLuint program = findProgram(false);
        glGetUniformfv(program, glGetUniformLocation(program, "modelViewProjectionMatrix"),
                       mvp.data());
        frames.push_back(mvp);
    }
    std::vector<Matrix> frames;
};

// Pixel positions in a square view, from the matrices: the character's centre sits at
// (0, 150, -450), a third of the way up the screen; its mirror image at (0, -300, -800) in the
// mirror pass, which the floor shows at the same place of a square screen.
struct Spots {
    GLint characterX, characterY;   // screen
    GLint reflectionX, reflectionY; // screen, on the floor
    GLint textureX, textureY;       // reflection texture (512 x 512)
};

Spots spotsFor(GLsizei size) {
    const auto toPixel = [](float ndc, GLsizei extent) {
        return static_cast<GLint>((ndc + 1.0f) * 0.5f * static_cast<float>(extent));
    };
    const float characterNdcY = 150.0f / 450.0f;
    const float mirrorNdcY = -300.0f / 800.0f;
    return {toPixel(0, size), toPixel(characterNdcY, size),
            toPixel(0, size), toPixel(mirrorNdcY, size),
            toPixel(0, 512),  toPixel(mirrorNdcY, 512)};
}

class SceneTest : public RendererFixture {};

TEST_F(SceneTest, InitialisationLogsTheGLFirstSetsTheFixedStateAndDrawsAFrame) {
    RecordingRenderer& r = initRenderer<RecordingRenderer>();

    const std::string expected =
        std::string(reinterpret_cast<const char*>(glGetString(GL_RENDERER))) + " " +
        reinterpret_cast<const char*>(glGetString(GL_VERSION));
    EXPECT_EQ(log.lines(), std::vector<std::string>{expected});
    EXPECT_TRUE(pendingErrors().empty());

    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
    std::array<GLfloat, 4> clear{};
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear.data());
    EXPECT_FLOAT_EQ(clear[0], 0.5f);
    EXPECT_FLOAT_EQ(clear[1], 0.4f);
    EXPECT_FLOAT_EQ(clear[2], 0.5f);
    EXPECT_FLOAT_EQ(clear[3], 1.0f);

    // The frame drawn at initialisation leaves the screen pass's state behind.
    ASSERT_EQ(r.frames.size(), 1u);
    EXPECT_EQ(getInteger(GL_FRAMEBUFFER_BINDING), GLint(framebuffer->name()));
    EXPECT_EQ(getInteger(GL_CULL_FACE_MODE), GL_BACK);
    EXPECT_EQ(getInteger(GL_CURRENT_PROGRAM), GLint(findProgram(true)));
    std::array<GLint, 4> viewport{};
    glGetIntegerv(GL_VIEWPORT, viewport.data());
    EXPECT_EQ(viewport, (std::array<GLint, 4>{0, 0, 100, 100}));
    EXPECT_TRUE(nearlyEqual(r.frames[0], screenCharacterMvp(0, 1)));
}

TEST_F(SceneTest, AngleRunsZeroZeroOneTwoAndStaysWithinATurn) {
    RecordingRenderer& r = initRenderer<RecordingRenderer>();
    constexpr int kFrames = 362;
    for (int i = 0; i < kFrames; ++i) {
        r.render();
    }
    ASSERT_EQ(r.frames.size(), size_t(kFrames + 1));
    // The frame of initialisation and the first of the animation show angle 0, then 1, 2, ...
    EXPECT_TRUE(nearlyEqual(r.frames[0], screenCharacterMvp(0, 1)));
    for (int frame = 1; frame <= kFrames; ++frame) {
        const float angle = static_cast<float>((frame - 1) % 360);
        ASSERT_TRUE(nearlyEqual(r.frames[frame], screenCharacterMvp(angle, 1))) << frame;
    }
    // A full turn comes back to exactly the first pose (the angle went back to 0, rather than on
    // to 360, whose rotation differs in its last bits).
    EXPECT_EQ(r.frames[361], r.frames[1]);
    EXPECT_EQ(r.frames[362], r.frames[2]);
}

// The viewer's controls, as scripts of steps: "r" renders a frame, "stop" and "go" stop and
// restart the turn, "=N" sets the pose to N degrees, "?N" checks characterAngle() reads N. Each
// script lists the poses its frames show, in order, the animation's frames counted from the one
// after initialisation's.
TEST_F(SceneTest, AStoppedTurnShowsItsPoseUntilItGoesOnFromIt) {
    struct Case {
        const char* what;
        std::vector<std::string> steps;
        std::vector<float> poses;
    };
    const std::vector<Case> cases = {
        {"stopped after four frames, every frame shows the fourth's pose",
         {"r", "r", "r", "r", "stop", "?3", "r", "r", "r", "?3"},
         {0, 1, 2, 3, 3, 3, 3}},
        {"restarted, the next pose comes, none shown twice",
         {"r", "r", "stop", "r", "go", "r", "r"},
         {0, 1, 1, 2, 3}},
        {"stopped and restarted between two frames: the turn goes on as if never stopped",
         {"r", "r", "stop", "go", "r"},
         {0, 1, 2}},
        {"stopped before the animation's first frame, the pose of initialisation's frame",
         {"stop", "?0", "r", "r"},
         {0, 0}},
        {"a pose set while stopped is shown, and stepping from it goes both ways around",
         {"r", "stop", "=10", "?10", "r", "=11", "r", "=-1", "?359", "r", "=360", "r"},
         {0, 10, 11, 359, 0}},
        {"restarted from a set pose: frames go on from it, 359 to 0",
         {"r", "stop", "=359", "r", "go", "r", "r"},
         {0, 359, 0, 1}},
        {"a pose set and restarted before any frame shows it is shown first",
         {"r", "stop", "=20", "go", "r", "r"},
         {0, 20, 21}},
        {"a pose set while turning is the next frame's",
         {"r", "=90", "r", "r", "?91"},
         {0, 90, 91}},
        {"a pose that is no number is ignored", {"r", "stop", "=nan", "=inf", "r"}, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingRenderer& r = initRenderer<RecordingRenderer>();
        for (const std::string& step : c.steps) {
            if (step == "r") {
                r.render();
            } else if (step == "stop" || step == "go") {
                r.setCharacterTurning(step == "go");
                EXPECT_EQ(r.isCharacterTurning(), step == "go");
            } else if (step[0] == '=') {
                r.setCharacterAngle(std::strtof(step.c_str() + 1, nullptr));
            } else {
                EXPECT_EQ(r.characterAngle(), std::strtof(step.c_str() + 1, nullptr)) << step;
            }
        }
        ASSERT_EQ(r.frames.size(), c.poses.size() + 1);
        for (size_t i = 0; i < c.poses.size(); ++i) {
            EXPECT_TRUE(nearlyEqual(r.frames[i + 1], screenCharacterMvp(c.poses[i], 1)))
                << "frame " << i + 1;
        }
        renderer.reset();
    }
}

// A stopped scene's frames are the same pixels, whatever the drawable's size meanwhile.
TEST_F(SceneTest, AStoppedTurnDrawsTheSamePixelsAcrossAResize) {
    OpenGLRenderer& r = initRenderer();
    r.render();
    r.render();
    r.setCharacterTurning(false);
    const auto shown = [&] {
        r.render();
        return readPixels(framebuffer->name(), 0, 0, 100, 100);
    };
    const std::vector<Rgba> before = shown();
    EXPECT_EQ(shown(), before);
    r.resizeWithWidth(50, 50);
    r.render();
    r.resizeWithWidth(100, 100);
    EXPECT_EQ(shown(), before);
    // Not the same picture as a degree on: the check above can tell poses apart.
    r.setCharacterAngle(r.characterAngle() + 1);
    EXPECT_NE(shown(), before);
}

TEST_F(SceneTest, ResizeChangesTheScreenViewportOnlyNotTheReflectionTarget) {
    RecordingRenderer& r = initRenderer<RecordingRenderer>();
    r.resizeWithWidth(200, 100);
    std::array<GLint, 4> viewport{};
    glGetIntegerv(GL_VIEWPORT, viewport.data());
    EXPECT_EQ(viewport, (std::array<GLint, 4>{0, 0, 200, 100}));

    r.render();
    glGetIntegerv(GL_VIEWPORT, viewport.data());
    EXPECT_EQ(viewport, (std::array<GLint, 4>{0, 0, 200, 100}));
    EXPECT_TRUE(nearlyEqual(r.frames.back(), screenCharacterMvp(0, 2)));

    const GLuint reflection = findReflectionFramebuffer(framebuffer->name());
    ASSERT_NE(reflection, 0u);
    glBindFramebuffer(GL_FRAMEBUFFER, reflection);
    GLint depth = 0;
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT,
                                          GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &depth);
    glBindRenderbuffer(GL_RENDERBUFFER, static_cast<GLuint>(depth));
    GLint width = 0, height = 0;
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_WIDTH, &width);
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_HEIGHT, &height);
    EXPECT_EQ(width, 512);
    EXPECT_EQ(height, 512);
    // The mirror image sits where a square 512 x 512 pass puts it, whatever the screen's shape.
    const Spots spots = spotsFor(100);
    EXPECT_TRUE(near(readPixel(reflection, spots.textureX, spots.textureY), characterColor()));
    EXPECT_TRUE(near(readPixel(reflection, 511, 511), clearColor()));
    EXPECT_TRUE(pendingErrors().empty());
}

TEST_F(SceneTest, FrameShowsTheCharacterAboveItsReflectionOnTheFloor) {
    initRenderer();
    renderer->render();
    const GLuint screen = framebuffer->name();
    const Spots spots = spotsFor(100);

    // Above the floor the background is the clear colour; the floor reaches the bottom corners
    // and shows the clear colour there too, darkened toward its own colour.
    EXPECT_TRUE(near(readPixel(screen, 0, 99), clearColor()));
    EXPECT_TRUE(near(readPixel(screen, 99, 99), clearColor()));
    EXPECT_TRUE(near(readPixel(screen, 0, 0), floorOverClearColor()));
    EXPECT_TRUE(near(readPixel(screen, 99, 0), floorOverClearColor()));

    EXPECT_TRUE(near(readPixel(screen, spots.characterX, spots.characterY), characterColor()));
    EXPECT_TRUE(
        near(readPixel(screen, spots.reflectionX, spots.reflectionY), floorOverCharacterColor()))
        << int(readPixel(screen, spots.reflectionX, spots.reflectionY).r);
    // Between the character and its reflection lies bare floor.
    const GLint between = (spots.characterY - 15 + spots.reflectionY + 6) / 2;
    EXPECT_TRUE(near(readPixel(screen, spots.characterX, between), floorOverClearColor()) ||
                near(readPixel(screen, spots.characterX, between), clearColor()));

    const GLuint reflection = findReflectionFramebuffer(screen);
    for (auto [x, y] : {std::pair{0, 0}, {511, 0}, {0, 511}, {511, 511}}) {
        EXPECT_TRUE(near(readPixel(reflection, x, y), clearColor())) << x << "," << y;
    }
    EXPECT_TRUE(near(readPixel(reflection, spots.textureX, spots.textureY), characterColor()));
    EXPECT_TRUE(pendingErrors().empty());
}

// The texture the renderer built for the character: the only one with a mipmap filter (the
// reflection texture and the test's framebuffer have none).
GLuint findCharacterTexture() {
    for (GLuint texture : liveNames(glIsTexture)) {
        glBindTexture(GL_TEXTURE_2D, texture);
        if (texParameter(GL_TEXTURE_MIN_FILTER) == GL_LINEAR_MIPMAP_LINEAR) {
            return texture;
        }
    }
    return 0;
}

TEST_F(SceneTest, CharacterTextureHoldsThePictureTopRowFirst) {
    // Four rows of four colours, listed top to bottom as the picture is viewed.
    const Rgba rowColours[] = {
        {255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 0, 255}};
    std::vector<Rgba> picture;
    for (const Rgba& colour : rowColours) {
        picture.insert(picture.end(), 4, colour);
    }
    resources.emplace();
    writePng(resources->folder() / "demon.png", picture, 4, 4);
    initRenderer();

    const GLuint texture = findCharacterTexture();
    ASSERT_NE(texture, 0u);
    GLenum status = 0;
    const std::vector<Rgba> texels = readTextureLevel(texture, 0, 4, 4, &status);
    ASSERT_EQ(status, GLenum(GL_FRAMEBUFFER_COMPLETE));
    // Texel row 0 (t = 0) is the first row uploaded, which must be the picture's top row.
    for (size_t row = 0; row < 4; ++row) {
        EXPECT_EQ(texels[4 * row], rowColours[row]) << "texel row " << row;
    }
    EXPECT_EQ(texels, picture);
    EXPECT_TRUE(pendingErrors().empty());
}

// Checks a matrix uniform of `program` against values worked out by hand.
template <size_t N>
void expectMatrixUniform(GLuint program, const char* name, const std::array<double, N>& expected) {
    const GLint location = glGetUniformLocation(program, name);
    ASSERT_GE(location, 0) << name;
    std::array<GLfloat, N> value{};
    glGetUniformfv(program, location, value.data());
    for (size_t i = 0; i < N; ++i) {
        EXPECT_NEAR(value[i], expected[i], 1e-5 * (1.0 + std::fabs(expected[i])))
            << name << "[" << i << "]";
    }
}

TEST_F(SceneTest, GroundQuadGetsItsTranslationTheScreenProjectionAndAnIdentityNormalMatrix) {
    // Before any resize (the view's 100 x 100) and after a resize to another shape.
    for (const auto& [width, height] : {std::pair<GLuint, GLuint>{100, 100}, {200, 100}}) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        initRenderer();
        if (width != 100 || height != 100) {
            renderer->resizeWithWidth(width, height);
        }
        renderer->render();

        // The model-view moves the quad 50 down and 250 away. The projection (90 degrees, so
        // f = 1, near 5, far 10000) has 1 / aspect, 1, (far + near) / (near - far), -1 and
        // 2 far near / (near - far) at indices 0, 5, 10, 11 and 14; its product with the
        // translation keeps the first three columns and makes the fourth P * (0, -50, -250, 1).
        const double aspect = static_cast<double>(width) / static_cast<double>(height);
        const double p10 = (10000.0 + 5.0) / (5.0 - 10000.0);
        const double p14 = 2.0 * 10000.0 * 5.0 / (5.0 - 10000.0);
        const GLuint program = findProgram(true);
        expectMatrixUniform<16>(program, "modelViewMatrix",
                                {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -50, -250, 1});
        expectMatrixUniform<16>(
            program, "modelViewProjectionMatrix",
            {1 / aspect, 0, 0, 0, 0, 1, 0, 0, 0, 0, p10, -1, 0, -50, -250 * p10 + p14, 250});
        // A pure translation turns no normal.
        expectMatrixUniform<9>(program, "normalMatrix", {1, 0, 0, 0, 1, 0, 0, 0, 1});
        EXPECT_TRUE(pendingErrors().empty());
    }
}

TEST_F(SceneTest, TeardownReleasesEverythingInitialisationBuilt) {
    glUseProgram(0);
    const auto programs = liveNames(glIsProgram);
    const auto shaders = liveNames(glIsShader);
    const auto textures = liveNames(glIsTexture);
    const auto buffers = liveNames(glIsBuffer);
    const auto framebuffers = liveNames(glIsFramebuffer);
    const auto renderbuffers = liveNames(glIsRenderbuffer);
    initRenderer();
    renderer->render();
    EXPECT_NE(liveNames(glIsProgram), programs);
    renderer.reset();
    // The reflection program is still current, so GL keeps it (and its shaders) until another
    // program takes its place; it is marked for deletion.
    const auto current = static_cast<GLuint>(getInteger(GL_CURRENT_PROGRAM));
    GLint deleted = GL_FALSE;
    glGetProgramiv(current, GL_DELETE_STATUS, &deleted);
    EXPECT_EQ(deleted, GL_TRUE);
    glUseProgram(0);
    EXPECT_EQ(liveNames(glIsProgram), programs);
    EXPECT_EQ(liveNames(glIsShader), shaders);
    EXPECT_EQ(liveNames(glIsTexture), textures);
    EXPECT_EQ(liveNames(glIsBuffer), buffers);
    EXPECT_EQ(liveNames(glIsFramebuffer), framebuffers);
    EXPECT_EQ(liveNames(glIsRenderbuffer), renderbuffers);
    EXPECT_TRUE(pendingErrors().empty());
    EXPECT_TRUE(log.startingWith("GLError").empty());
}

TEST_F(SceneTest, ReflectionProgramWithoutANormalMatrixSaysSoAndStillDraws) {
    resources.emplace();
    std::string vertex = moduleShader("reflect.vsh");
    const std::string use = "varEyeNormal = normalMatrix * inNormal;";
    ASSERT_NE(vertex.find(use), std::string::npos);
    vertex.replace(vertex.find(use), use.size(), "varEyeNormal = inNormal;");
    resources->write("reflect.vsh", vertex);
    initRenderer();
    ASSERT_EQ(log.lines().size(), 2u);
    EXPECT_EQ(log.lines()[1], "No normalMatrix in reflection shader");
    renderer->render();
    const Spots spots = spotsFor(100);
    EXPECT_TRUE(near(readPixel(framebuffer->name(), spots.reflectionX, spots.reflectionY),
                     floorOverCharacterColor()));
    EXPECT_TRUE(pendingErrors().empty());
}

// ---- missing and unreadable resources

enum class Shown { Character, Black, Nothing };

struct MissingCase {
    const char* file;
    bool corrupt; // present but unreadable, rather than absent
    std::vector<std::string> lines;
    Shown character; // what the character's spot shows
    bool floor;      // whether the floor is drawn
};

std::string notFound(const char* file) {
    return std::string("Cannot load resource ") + file + ": not found in the module's resources";
}

TEST_F(SceneTest, EachMissingResourceIsNamedAndTheRestOfTheSceneStillDrawn) {
    const std::vector<std::string> noCharacterProgram = {
        "No modelViewProjectionMatrix in character shader"};
    const std::vector<std::string> noReflectionProgram = {
        "No modelViewMatrix in reflection shader",
        "No modelViewProjectionMatrix in reflection shader",
        "No normalMatrix in reflection shader"};
    const auto with = [](std::string first, const std::vector<std::string>& rest) {
        std::vector<std::string> all{std::move(first)};
        all.insert(all.end(), rest.begin(), rest.end());
        return all;
    };
    const MissingCase cases[] = {
        {"demon.model", false, {notFound("demon.model")}, Shown::Nothing, true},
        {"demon.png", false, {notFound("demon.png")}, Shown::Black, true},
        {"character.vsh", false, with(notFound("character.vsh"), noCharacterProgram),
         Shown::Nothing, true},
        {"character.fsh", false, with(notFound("character.fsh"), noCharacterProgram),
         Shown::Nothing, true},
        {"reflect.vsh", false, with(notFound("reflect.vsh"), noReflectionProgram), Shown::Character,
         false},
        {"reflect.fsh", false, with(notFound("reflect.fsh"), noReflectionProgram), Shown::Character,
         false},
        {"demon.model", true, {}, Shown::Nothing, true},
        {"demon.png", true, {}, Shown::Black, true},
    };
    const Spots spots = spotsFor(100);
    const std::string glLine =
        std::string(reinterpret_cast<const char*>(glGetString(GL_RENDERER))) + " " +
        reinterpret_cast<const char*>(glGetString(GL_VERSION));

    for (const MissingCase& c : cases) {
        SCOPED_TRACE(std::string(c.file) + (c.corrupt ? " unreadable" : " missing"));
        if (c.corrupt) {
            resources.emplace();
            resources->write(c.file, "not what it claims to be");
        } else {
            resources.emplace(std::set<std::string>{c.file});
        }
        log.clear();
        initRenderer();

        std::vector<std::string> expected = {glLine};
        if (c.corrupt) {
            const std::string path = (resources->folder() / c.file).string();
            expected.push_back(std::string("Cannot load resource ") + c.file + ": " + path +
                               " could not be read");
        }
        expected.insert(expected.end(), c.lines.begin(), c.lines.end());
        EXPECT_EQ(log.lines(), expected);
        EXPECT_TRUE(pendingErrors().empty());

        renderer->render();
        EXPECT_TRUE(pendingErrors().empty());
        const GLuint screen = framebuffer->name();
        const Rgba characterSpot = readPixel(screen, spots.characterX, spots.characterY);
        const Rgba reflectionSpot = readPixel(screen, spots.reflectionX, spots.reflectionY);
        const Rgba corner = readPixel(screen, 0, 0);
        switch (c.character) {
        case Shown::Character:
            EXPECT_TRUE(near(characterSpot, characterColor()));
            break;
        case Shown::Black:
            EXPECT_TRUE(near(characterSpot, Rgba{0, 0, 0, 255}));
            break;
        case Shown::Nothing:
            EXPECT_TRUE(near(characterSpot, clearColor()));
            break;
        }
        if (c.floor) {
            EXPECT_TRUE(near(corner, floorOverClearColor()));
            const Rgba reflected = c.character == Shown::Character ? characterColor()
                                   : c.character == Shown::Black   ? Rgba{0, 0, 0, 255}
                                                                   : clearColor();
            const Rgba expectedFloor = reflected == clearColor() ? floorOverClearColor()
                                       : reflected == characterColor()
                                           ? floorOverCharacterColor()
                                           : toRgba(0.25f * 0.15f, 0.25f * 0.12f, 0.25f * 0.18f);
            EXPECT_TRUE(near(reflectionSpot, expectedFloor));
        } else {
            EXPECT_TRUE(near(corner, clearColor()));
            EXPECT_TRUE(near(reflectionSpot, clearColor()));
        }

        renderer.reset();
        EXPECT_TRUE(pendingErrors().empty());
        EXPECT_TRUE(log.startingWith("GLError").empty());
    }
}

// ---- one frame kept as a picture

// Writes rows top-down, as a picture is viewed.
void writeFramePng(const std::string& path, const std::vector<Rgba>& bottomUp, GLsizei width,
                   GLsizei height) {
    writePng(path, testsupport::rowsFlipped(bottomUp, static_cast<size_t>(width)),
             static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
}

struct Box {
    GLint x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
};

// The screen box that `positions` (x, y, z triples) project into with `mvp`, in pixels.
Box projectedBox(const Matrix& mvp, const std::vector<float>& positions, GLsizei size) {
    Box box;
    for (size_t i = 0; i + 2 < positions.size(); i += 3) {
        const float p[4] = {positions[i], positions[i + 1], positions[i + 2], 1};
        float clip[4] = {0, 0, 0, 0};
        for (int row = 0; row < 4; ++row) {
            for (int col = 0; col < 4; ++col) {
                clip[row] += mvp[static_cast<size_t>(4 * col + row)] * p[col];
            }
        }
        const auto toPixel = [size](float ndc) {
            const auto pixel = static_cast<GLint>((ndc + 1.0f) * 0.5f * static_cast<float>(size));
            return std::clamp(pixel, 0, size - 1);
        };
        const GLint x = toPixel(clip[0] / clip[3]);
        const GLint y = toPixel(clip[1] / clip[3]);
        box = {std::min(box.x0, x), std::min(box.y0, y), std::max(box.x1, x), std::max(box.y1, y)};
    }
    return box;
}

std::vector<float> cubeCorners() {
    std::vector<float> corners;
    for (int corner = 0; corner < 8; ++corner) {
        for (int axis = 0; axis < 3; ++axis) {
            corners.push_back((corner >> axis) & 1 ? kCubeHalfSize : -kCubeHalfSize);
        }
    }
    return corners;
}

double fractionNotNear(const std::vector<Rgba>& pixels, GLsizei width, const Box& box,
                       Rgba background) {
    size_t count = 0, total = 0;
    for (GLint y = box.y0; y <= box.y1; ++y) {
        for (GLint x = box.x0; x <= box.x1; ++x) {
            ++total;
            count += near(pixels[static_cast<size_t>(y) * width + x], background, 6) ? 0 : 1;
        }
    }
    return total == 0 ? 0.0 : static_cast<double>(count) / static_cast<double>(total);
}

// At 512 x 512, 30 degrees into the turn, with a checkered texture. The picture is written where
// QUILLMERE_FRAME_PNG says, if set.
TEST_F(SceneTest, SquareFrameCoversTheCharacterAndReflectionRegions) {
    constexpr GLsizei kSize = 512;
    framebuffer.emplace(kSize, kSize);
    resources.emplace();
    writePng(resources->folder() / "demon.png", 64, 64, characterColor(), Rgba{240, 220, 60, 255},
             16);
    initRenderer();
    renderer->resizeWithWidth(kSize, kSize);
    constexpr float kAngle = 30;
    for (int frame = 0; frame <= static_cast<int>(kAngle); ++frame) {
        renderer->render();
    }
    const std::vector<Rgba> pixels = readPixels(framebuffer->name(), 0, 0, kSize, kSize);
    EXPECT_TRUE(pendingErrors().empty());

    // The reflection is read where the mirror pass put the image: the same place in a square
    // view.
    const Box character = projectedBox(screenCharacterMvp(kAngle, 1), cubeCorners(), kSize);
    const Box reflection = projectedBox(mirrorCharacterMvp(kAngle), cubeCorners(), kSize);
    EXPECT_LT(reflection.y1, character.y0) << "the reflection lies below the character";
    const double characterFraction = fractionNotNear(pixels, kSize, character, clearColor());
    const double reflectionFraction =
        fractionNotNear(pixels, kSize, reflection, floorOverClearColor());
    std::cout << "frame " << kSize << "x" << kSize << ": character box " << character.x0 << ".."
              << character.x1 << " x " << character.y0 << ".." << character.y1 << " non-clear "
              << characterFraction << "; reflection box " << reflection.x0 << ".." << reflection.x1
              << " x " << reflection.y0 << ".." << reflection.y1 << " non-floor "
              << reflectionFraction << "\n";
    RecordProperty("characterNonClearFraction", std::to_string(characterFraction));
    RecordProperty("reflectionNonClearFraction", std::to_string(reflectionFraction));
    // A turned cube covers most of its bounding box.
    EXPECT_GT(characterFraction, 0.5);
    EXPECT_GT(reflectionFraction, 0.5);

    if (const char* path = std::getenv("QUILLMERE_FRAME_PNG")) {
        writeFramePng(path, pixels, kSize, kSize);
    }
}

// The module's own resource folder, default character included: it initialises without a word
// beyond the GL line, and a frame shows the character with its reflection below it. Written where
// QUILLMERE_DEFAULT_FRAME_PNG says, if set.
TEST_F(SceneTest, ShippedSceneShowsTheDefaultCharacterAndItsReflection) {
    const std::filesystem::path folder = QUILLMERE_MODULE_RESOURCE_DIR;
    if (!std::filesystem::exists(folder / "demon.model")) {
        GTEST_SKIP() << "no default character in " << folder;
    }
    std::unique_ptr<demoModelRec, decltype(&mdlDestroyModel)> demon(
        mdlLoadModel((folder / "demon.model").c_str()), mdlDestroyModel);
    ASSERT_NE(demon, nullptr);
    ASSERT_EQ(demon->positionType, GLenum(GL_FLOAT));
    ASSERT_EQ(demon->positionSize, 3u);
    std::vector<float> positions(static_cast<size_t>(demon->positionArraySize) / sizeof(float));
    std::memcpy(positions.data(), demon->positions, positions.size() * sizeof(float));

    constexpr GLsizei kSize = 512;
    framebuffer.emplace(kSize, kSize);
    NSBundle* bundle = NSBundle::bundleForClass(&kCubeHalfSize);
    const std::string previous = bundle->resourcePath();
    bundle->setResourcePath(folder.string());
    renderer = std::make_unique<OpenGLRenderer>();
    renderer->initWithDefaultFBO(framebuffer->name());
    bundle->setResourcePath(previous);
    ASSERT_FALSE(log.lines().empty());
    EXPECT_EQ(log.lines().size(), 1u) << log.lines().back();
    renderer->resizeWithWidth(kSize, kSize);
    constexpr float kAngle = 30;
    for (int frame = 0; frame <= static_cast<int>(kAngle); ++frame) {
        renderer->render();
    }
    const std::vector<Rgba> pixels = readPixels(framebuffer->name(), 0, 0, kSize, kSize);
    EXPECT_TRUE(pendingErrors().empty());

    const Box character = projectedBox(screenCharacterMvp(kAngle, 1), positions, kSize);
    const Box reflection = projectedBox(mirrorCharacterMvp(kAngle), positions, kSize);
    EXPECT_LT(reflection.y1, character.y0) << "the reflection lies below the character";
    const double characterFraction = fractionNotNear(pixels, kSize, character, clearColor());
    const double reflectionFraction =
        fractionNotNear(pixels, kSize, reflection, floorOverClearColor());
    std::cout << "default character " << kSize << "x" << kSize << ": character box " << character.x0
              << ".." << character.x1 << " x " << character.y0 << ".." << character.y1
              << " non-clear " << characterFraction << "; reflection box " << reflection.x0 << ".."
              << reflection.x1 << " x " << reflection.y0 << ".." << reflection.y1 << " non-floor "
              << reflectionFraction << "\n";
    EXPECT_GT(characterFraction, 0.1);
    EXPECT_GT(reflectionFraction, 0.1);

    if (const char* path = std::getenv("QUILLMERE_DEFAULT_FRAME_PNG")) {
        writeFramePng(path, pixels, kSize, kSize);
    }
}

} // namespace
} // namespace rendertest
