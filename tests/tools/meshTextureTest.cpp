// SPDX-License-Identifier: MIT
// A mesh looks like itself once converted: quillmere-model convert puts every material's look
// into the one texture the module samples (its image from a file beside the mesh, near it, or
// embedded in it; its colour, shaded; its vertex colours), the right way up for each format,
// and the host shows the model with it. The frames are read back and their colours counted.
#include "support/MeshFixtures.h"
#include "support/PngRead.h"
#include "support/ProgramRun.h"
#include "support/assetFixtures.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using namespace quillmere;
namespace fs = std::filesystem;
using fixtures::Bytes;
using testsupport::ProgramRun;
using testsupport::RgbaImage;

constexpr int kSide = 8;
constexpr int kWidth = 160, kHeight = 120;

// Pixel classes, by the ratios of their channels, so that shading (which scales all three)
// keeps a pixel in its class.
bool isGreen(const std::uint8_t* p) {
    return p[1] > 150 && p[0] < 60 && p[2] < 60;
}
bool isBlue(const std::uint8_t* p) {
    return p[2] > 150 && p[0] < 60 && p[1] < 60;
}
bool isRed(const std::uint8_t* p) { // the default character's skin
    return p[0] > 100 && p[1] < 50;
}
bool isYellow(const std::uint8_t* p) {
    return p[0] > 150 && p[1] > 150 && p[2] < 60;
}
bool isOrange(const std::uint8_t* p) {
    return p[0] > 180 && p[1] > 80 && p[1] < 170 && p[2] < 60;
}
bool isSun(const std::uint8_t* p) {
    return p[0] > 40 && p[1] > p[0] * 6 / 10 && p[1] <= p[0] && p[2] * 3 < p[1];
}
bool isSea(const std::uint8_t* p) {
    return p[2] > 40 && p[2] > 2 * p[1] && p[1] > p[0];
}
bool isGrey(const std::uint8_t* p) {
    return p[0] > 90 && std::abs(p[0] - p[1]) < 12 && std::abs(p[1] - p[2]) < 12;
}

std::size_t count(const RgbaImage& frame, const std::function<bool(const std::uint8_t*)>& is) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < frame.rgba.size(); i += 4)
        n += is(&frame.rgba[i]);
    return n;
}

// The luminance of the brightest and the darkest pixel of a class.
int lightSpread(const RgbaImage& frame, const std::function<bool(const std::uint8_t*)>& is) {
    int lo = 255 * 3, hi = 0;
    for (std::size_t i = 0; i < frame.rgba.size(); i += 4)
        if (is(&frame.rgba[i])) {
            const int l = frame.rgba[i] + frame.rgba[i + 1] + frame.rgba[i + 2];
            lo = std::min(lo, l);
            hi = std::max(hi, l);
        }
    return (hi - lo) / 3;
}

// How much taller than wide the pixels of a class are in the upper half of the frame, above
// the floor (where the character's reflection lies).
double uprightness(const RgbaImage& frame, const std::function<bool(const std::uint8_t*)>& is) {
    std::uint32_t top = frame.height, bottom = 0, left = frame.width, right = 0;
    for (std::uint32_t y = 0; y < frame.height / 2; ++y)
        for (std::uint32_t x = 0; x < frame.width; ++x)
            if (is(frame.at(x, y))) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
                left = std::min(left, x);
                right = std::max(right, x);
            }
    return top > bottom ? 0.0 : double(bottom - top + 1) / double(right - left + 1);
}

class MeshTexture : public ::testing::Test {
protected:
    void SetUp() override { fs::create_directory(dir.path() / "tmp"); }

    ProgramRun run(const std::string& program, const std::vector<std::string>& args) const {
        testsupport::RunOptions options;
        options.environment = {"TMPDIR=" + (dir.path() / "tmp").string()};
        options.mergeErrors = false;
        return testsupport::runProgram(program, args, options);
    }

    // Converts `mesh` into cube.model and shows it without --texture: frame `frame` (from 1,
    // the model turned by one degree a frame).
    RgbaImage convertAndShow(const fs::path& mesh, const std::vector<std::string>& options,
                             ProgramRun& converted, int frame = 1) const {
        std::vector<std::string> args = {"convert", "--fit"};
        args.insert(args.end(), options.begin(), options.end());
        args.push_back(mesh.string());
        args.push_back(model());
        converted = run(QUILLMERE_MODEL_TOOL, args);
        if (converted.status != 0)
            return {};
        const fs::path out = dir.path() / "frames";
        fs::remove_all(out);
        const std::string n = std::to_string(frame);
        ProgramRun shown =
            run(QUILLMERE_HOST, {"--headless", "--frames", n, "--still", n, "--size",
                                 std::to_string(kWidth) + "x" + std::to_string(kHeight), "--out",
                                 out.string(), "--model", model()});
        EXPECT_EQ(shown.status, 0) << shown.err;
        EXPECT_NE(shown.err.find("painting " + model() + " with " + texture()), std::string::npos)
            << "the host says which texture it took\n"
            << shown.err;
        char name[32];
        std::snprintf(name, sizeof name, "frame-%04d.png", frame);
        return testsupport::readPng(out / name);
    }

    std::string model() const { return (dir.path() / "cube.model").string(); }
    std::string texture() const { return (dir.path() / "cube.png").string(); }

    fixtures::ScratchDir dir;
};

TEST_F(MeshTexture, ConvertTakesTheMeshsTextureTheRightWayUpAndTheHostShowsIt) {
    const fs::path d = dir.path();
    const Bytes pixels = fixtures::halvesRgb(kSide, kSide, {0, 255, 0}, {0, 0, 255});
    struct Case {
        const char* name;
        std::function<fs::path()> write; // the mesh and its texture; gives the mesh
        const char* source;              // how the summary names the texture's origin
    };
    const Case cases[] = {
        {"OBJ, MTL and a BMP beside it",
         [&] {
             fixtures::writeFile(d / "skin.bmp", fixtures::bmp24(pixels, kSide, kSide));
             fixtures::writeFile(d / "m.mtl", fixtures::text("newmtl skin\nmap_Kd skin.bmp\n"));
             fixtures::writeFile(d / "m.obj", fixtures::text(fixtures::cubeObj("m.mtl", 0.6, 0.9)));
             return d / "m.obj";
         },
         "skin.bmp"},
        {"OBJ with a TGA in a folder named with Windows separators",
         [&] {
             fs::create_directories(d / "maps");
             fixtures::writeFile(d / "maps" / "skin.tga", fixtures::tga24(pixels, kSide, kSide));
             fixtures::writeFile(d / "t.mtl",
                                 fixtures::text("newmtl skin\nmap_Kd maps\\skin.tga\n"));
             fixtures::writeFile(d / "t.obj", fixtures::text(fixtures::cubeObj("t.mtl", 0.6, 0.9)));
             return d / "t.obj";
         },
         "skin.tga"},
        {"glTF with its PNG in a data URI",
         [&] {
             const std::string image = R"({"uri":"data:image/png;base64,)" +
                                       fixtures::base64(fixtures::pngRgb(pixels, kSide, kSide)) +
                                       "\"}";
             fixtures::writeFile(d / "e.gltf", fixtures::text(fixtures::gltfWithDataUris(
                                                   fixtures::cubeGltf(image, {}))));
             return d / "e.gltf";
         },
         "embedded in e.gltf"},
        {"GLB with its PNG in the binary chunk",
         [&] {
             fixtures::writeFile(d / "b.glb", fixtures::glb(fixtures::cubeGltf(
                                                  R"({"bufferView":3,"mimeType":"image/png"})",
                                                  fixtures::pngRgb(pixels, kSide, kSide))));
             return d / "b.glb";
         },
         "embedded in b.glb"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(texture());
        ProgramRun converted;
        const RgbaImage seen = convertAndShow(c.write(), {}, converted);
        ASSERT_EQ(converted.status, 0) << converted.err;
        EXPECT_NE(converted.out.find("texture: " + texture() + " (8 x 8) from "), std::string::npos)
            << converted.out;
        EXPECT_NE(converted.out.find(c.source), std::string::npos) << converted.out;
        EXPECT_NE(converted.out.find("the diffuse texture of material 'skin' (12 of 12 "
                                     "triangles)"),
                  std::string::npos)
            << converted.out;
        EXPECT_TRUE(converted.err.empty()) << converted.err;
        EXPECT_GT(count(seen, isGreen), std::size_t(kWidth * kHeight / 50))
            << "the texture's top half paints the cube";
        EXPECT_EQ(count(seen, isBlue), 0u)
            << "nothing of its bottom half: the texture is not upside down";
        EXPECT_EQ(count(seen, isRed), 0u) << "nothing of the default character's texture";
    }
}

// Each material shows its own image, from one texture; --flip-v turns the images over from the
// way the format has them; coordinates outside 0 to 1 repeat the image, as they would where the
// mesh was made.
TEST_F(MeshTexture, EveryMaterialShowsItsOwnImageAndFlipsOnlyWhenAsked) {
    const fs::path d = dir.path();
    fixtures::writeFile(
        d / "skin.png",
        fixtures::pngRgb(fixtures::halvesRgb(kSide, kSide, {0, 255, 0}, {0, 0, 255}), kSide,
                         kSide));
    fixtures::writeFile(
        d / "eyes.tga",
        fixtures::tga24(fixtures::halvesRgb(kSide, kSide, {255, 255, 0}, {255, 255, 0}), kSide,
                        kSide));
    fixtures::writeFile(d / "two.mtl", fixtures::text("newmtl skin\nmap_Kd skin.png\nnewmtl "
                                                      "eyes\nmap_Kd eyes.tga\n"));
    fixtures::writeFile(d / "two.obj", fixtures::text(fixtures::cubeObj("two.mtl", 0.6, 0.9, 3)));
    ProgramRun converted;
    RgbaImage seen = convertAndShow(d / "two.obj", {}, converted);
    ASSERT_EQ(converted.status, 0) << converted.err;
    EXPECT_NE(converted.out.find("the looks of 2 materials in one atlas"), std::string::npos)
        << converted.out;
    EXPECT_NE(converted.out.find("from " + (d / "skin.png").string() +
                                 ", the diffuse texture of material 'skin' (6 of 12 "
                                 "triangles)"),
              std::string::npos)
        << converted.out;
    EXPECT_NE(converted.out.find("from " + (d / "eyes.tga").string() +
                                 ", the diffuse texture of material 'eyes' (6 of 12 "
                                 "triangles)"),
              std::string::npos)
        << converted.out;
    EXPECT_GT(count(seen, isGreen), std::size_t(kWidth * kHeight / 100)) << "the front face";
    EXPECT_EQ(count(seen, isBlue), 0u);
    // Turned by 60 degrees, a side of "eyes" faces the eye.
    seen = convertAndShow(d / "two.obj", {}, converted, 61);
    EXPECT_GT(count(seen, isYellow), std::size_t(kWidth * kHeight / 100))
        << "the second material shows its own image, not the first one's";

    seen = convertAndShow(d / "two.obj", {"--flip-v"}, converted);
    ASSERT_EQ(converted.status, 0) << converted.err;
    EXPECT_GT(count(seen, isBlue), std::size_t(kWidth * kHeight / 100))
        << "--flip-v shows the texture's other half";
    EXPECT_EQ(count(seen, isGreen), 0u);

    // From 0.6 to 1.5 up: the image's bottom half below v = 1, its top half above.
    fixtures::writeFile(d / "wide.obj", fixtures::text(fixtures::cubeObj("two.mtl", 0.6, 1.5)));
    seen = convertAndShow(d / "wide.obj", {}, converted);
    ASSERT_EQ(converted.status, 0) << converted.err;
    EXPECT_NE(converted.out.find("repeated 1 x 2 as its texture coordinates span"),
              std::string::npos)
        << converted.out;
    EXPECT_GT(count(seen, isGreen), std::size_t(kWidth * kHeight / 100));
    EXPECT_GT(count(seen, isBlue), std::size_t(kWidth * kHeight / 100));
    // Without its texture the model is drawn with another one, which clamps.
    converted =
        run(QUILLMERE_MODEL_TOOL, {"convert", "--no-texture", (d / "wide.obj").string(), model()});
    ASSERT_EQ(converted.status, 0) << converted.err;
    EXPECT_NE(converted.err.find("quillmere-model: warning: texture coordinates run from (0.2, "
                                 "-0.5) to (0.8, 0.4), outside 0 to 1: the module clamps"),
              std::string::npos)
        << converted.err;
}

// A GLB whose texture coordinates run from 0 to 3: the texture the module samples clamped holds
// the image three times each way, and the frame shows both of its halves alike.
TEST_F(MeshTexture, RepeatingCoordinatesAreBakedIntoTheTexture) {
    ProgramRun converted;
    const RgbaImage seen = convertAndShow(fixtures::writeRepeatingGlb(dir.path()), {}, converted);
    ASSERT_EQ(converted.status, 0) << converted.err;
    EXPECT_NE(converted.out.find("repeated 3 x 3 as its texture coordinates span"),
              std::string::npos)
        << converted.out;
    const RgbaImage written = testsupport::readPng(texture());
    EXPECT_EQ(written.width, 32u) << "8 x 3 texels, at the nearest power of two";
    EXPECT_EQ(written.height, 32u);
    const double green = double(count(seen, isGreen)), blue = double(count(seen, isBlue));
    EXPECT_GT(green + blue, kWidth * kHeight / 50.0);
    EXPECT_GT(green / (green + blue), 0.3) << "clamped, one colour would cover most of the cube";
    EXPECT_LT(green / (green + blue), 0.7);
}

// An OBJ made on Windows names C:\textures\x.png; the image lies in a textures folder beside
// the mesh's own folder, its name in capitals. It is found, and the tool says where.
TEST_F(MeshTexture, FindsTheTextureAWindowsPathNamesInASiblingFolder) {
    ProgramRun converted;
    const RgbaImage seen =
        convertAndShow(fixtures::writeObjNamingWindowsPath(dir.path()), {}, converted);
    ASSERT_EQ(converted.status, 0) << converted.err;
    EXPECT_NE(converted.out.find("from " + (dir.path() / "textures" / "X.PNG").string()),
              std::string::npos)
        << converted.out;
    EXPECT_NE(converted.err.find("C:\\textures\\x.png, was taken from "), std::string::npos)
        << converted.err;
    EXPECT_NE(converted.err.find("outside the mesh's folder"), std::string::npos) << converted.err;
    EXPECT_GT(count(seen, isOrange), std::size_t(kWidth * kHeight / 50));
    EXPECT_EQ(count(seen, isRed), 0u);
}

// A mesh without texture or normals: both materials' colours show, shaded by the normals the
// converter gives it, so that its shape shows too.
TEST_F(MeshTexture, AnUntexturedMeshShowsItsMaterialsColoursShaded) {
    ProgramRun converted;
    const RgbaImage seen =
        convertAndShow(fixtures::writeTwoMaterialSphere(dir.path()), {}, converted);
    ASSERT_EQ(converted.status, 0) << converted.err;
    EXPECT_NE(converted.out.find("the colour #F2CC1A of material 'sun'"), std::string::npos)
        << converted.out;
    EXPECT_NE(converted.out.find("the colour #1A4DE6 of material 'sea'"), std::string::npos)
        << converted.out;
    EXPECT_NE(converted.out.find("shaded by the normals"), std::string::npos) << converted.out;
    for (const auto& [name, is] : {std::pair{"sun", &isSun}, std::pair{"sea", &isSea}}) {
        EXPECT_GT(count(seen, is), std::size_t(kWidth * kHeight / 50)) << name;
        EXPECT_GT(lightSpread(seen, is), 40) << name << ": a flat colour hides the shape";
    }
    EXPECT_EQ(count(seen, isRed), 0u) << "nothing of the default character's texture";
}

// STL files are made Z-up: a tower of STL stands, where taking it as Y-up (as --y-up says)
// lays it down towards the eye.
TEST_F(MeshTexture, AZUpStlStandsUpright) {
    const fs::path stl = fixtures::writeZUpStl(dir.path());
    ProgramRun converted;
    const RgbaImage standing = convertAndShow(stl, {}, converted);
    ASSERT_EQ(converted.status, 0) << converted.err;
    EXPECT_NE(converted.out.find("up axis: Z, as STL files mostly are (--y-up if the mesh lies on "
                                 "its side)"),
              std::string::npos)
        << converted.out;
    const RgbaImage lying = convertAndShow(stl, {"--y-up"}, converted);
    ASSERT_EQ(converted.status, 0) << converted.err;
    EXPECT_GT(uprightness(standing, isGrey), 2.5) << "the tower stands";
    EXPECT_LT(uprightness(lying, isGrey), 1.5) << "laid down, it looks at the eye";
}

// Vertex colours are baked, a patch of texels a triangle, where their vertices can be
// unshared within the model's limit; else each material gets their average.
TEST_F(MeshTexture, VertexColoursAreBakedOrAveraged) {
    ProgramRun converted;
    const RgbaImage seen =
        convertAndShow(fixtures::writeVertexColourPly(dir.path(), 3), {}, converted);
    ASSERT_EQ(converted.status, 0) << converted.err;
    EXPECT_NE(converted.out.find("the vertex colours of material #0 (8 of 8 triangles), baked "
                                 "triangle by triangle"),
              std::string::npos)
        << converted.out;
    const auto reddish = [](const std::uint8_t* p) { return p[0] > 2 * p[1] && p[0] > 2 * p[2]; };
    const auto greenish = [](const std::uint8_t* p) { return p[1] > 2 * p[0] && p[1] > 2 * p[2]; };
    const auto bluish = [](const std::uint8_t* p) { return p[2] > 2 * p[0] && p[2] > 2 * p[1]; };
    for (const auto& is : {+reddish, +greenish, +bluish})
        EXPECT_GT(count(seen, is), std::size_t(kWidth * kHeight / 200));

    // 22,500 vertices, but three for each of 44,402 triangles would pass 65,534.
    const fs::path many = fixtures::writeVertexColourPly(dir.path(), 150);
    converted = run(QUILLMERE_MODEL_TOOL, {"convert", many.string(), model()});
    ASSERT_EQ(converted.status, 0) << converted.err;
    EXPECT_NE(converted.out.find("the vertex colours of material #0 (44402 of 44402 triangles), "
                                 "averaged to #555555"),
              std::string::npos)
        << converted.out;
}

} // namespace
