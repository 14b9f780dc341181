// SPDX-License-Identifier: MIT
// A mesh's own texture goes with it: quillmere-model convert takes the diffuse texture of the
// material most triangles use, from a file beside the mesh (BMP, TGA, ...) or embedded in it
// (glTF, GLB), writes it beside the model, and the host shows the model with it, the right way
// up for each format. The texture's top half is green, its bottom half blue, and every texture
// coordinate of the mesh lies in the top half as its format counts: a frame with blue in it
// shows the texture upside down.
#include "assets/imageUtil.h"
#include "tests/assets/assetFixtures.h"
#include "tests/support/ProgramRun.h"
#include "tests/tools/meshFixtures.h"

#include <cstring>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace quillmere;
namespace fs = std::filesystem;
using fixtures::Bytes;
using fixtures::cubeGltf;
using fixtures::cubeObj;
using fixtures::encodeBmp;
using fixtures::encodeTga;
using fixtures::glb;
using fixtures::gltfWithDataUris;
using fixtures::text;
using fixtures::texturePixels;
using testsupport::ProgramRun;

struct Colours {
    std::size_t green = 0, blue = 0, red = 0;
};

Colours coloursOf(const fs::path& png) {
    Colours c;
    demoImageRec* frame = imgLoadImage(png.c_str(), 0);
    if (frame == nullptr)
        return c;
    for (std::uint32_t i = 0; i < frame->width * frame->height; ++i) {
        const std::uint8_t* p = frame->data + 4 * i;
        c.green += p[1] > 150 && p[0] < 60 && p[2] < 60;
        c.blue += p[2] > 150 && p[0] < 60 && p[1] < 60;
        c.red += p[0] > 100 && p[1] < 50;
    }
    imgDestroyImage(frame);
    return c;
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

    // Converts `mesh` into cube.model and shows it without --texture: the colours of the frame.
    Colours convertAndShow(const fs::path& mesh, const std::vector<std::string>& options,
                           ProgramRun& converted) const {
        std::vector<std::string> args = {"convert", "--fit"};
        args.insert(args.end(), options.begin(), options.end());
        args.push_back(mesh.string());
        args.push_back(model());
        converted = run(QUILLMERE_MODEL_TOOL, args);
        if (converted.status != 0)
            return {};
        const fs::path out = dir.path() / "frames";
        fs::remove_all(out);
        ProgramRun shown = run(QUILLMERE_HOST, {"--headless", "--frames", "1", "--size", "160x120",
                                                "--out", out.string(), "--model", model()});
        EXPECT_EQ(shown.status, 0) << shown.err;
        EXPECT_NE(shown.err.find("painting " + model() + " with " + texture()), std::string::npos)
            << "the host says which texture it took\n"
            << shown.err;
        return coloursOf(out / "frame-0001.png");
    }

    std::string model() const { return (dir.path() / "cube.model").string(); }
    std::string texture() const { return (dir.path() / "cube.png").string(); }

    fixtures::ScratchDir dir;
};

TEST_F(MeshTexture, ConvertTakesTheMeshsTextureTheRightWayUpAndTheHostShowsIt) {
    const fs::path d = dir.path();
    const Bytes pixels = texturePixels();
    struct Case {
        const char* name;
        std::function<fs::path()> write; // the mesh and its texture; gives the mesh
        const char* source;              // how the summary names the texture's origin
    };
    const Case cases[] = {
        {"OBJ, MTL and a BMP beside it",
         [&] {
             fixtures::writeFile(d / "skin.bmp", encodeBmp(pixels));
             fixtures::writeFile(d / "m.mtl", text("newmtl skin\nmap_Kd skin.bmp\n"));
             fixtures::writeFile(d / "m.obj", text(cubeObj("m.mtl", 0.6, 0.9)));
             return d / "m.obj";
         },
         "skin.bmp"},
        {"OBJ with a TGA in a folder named with Windows separators",
         [&] {
             fs::create_directories(d / "maps");
             fixtures::writeFile(d / "maps" / "skin.tga", encodeTga(pixels));
             fixtures::writeFile(d / "t.mtl", text("newmtl skin\nmap_Kd maps\\skin.tga\n"));
             fixtures::writeFile(d / "t.obj", text(cubeObj("t.mtl", 0.6, 0.9)));
             return d / "t.obj";
         },
         "skin.tga"},
        {"glTF with its PNG in a data URI",
         [&] {
             const std::string image = R"({"uri":"data:image/png;base64,)" +
                                       fixtures::base64(fixtures::encodeTexturePng(pixels)) + "\"}";
             fixtures::writeFile(d / "e.gltf", text(gltfWithDataUris(cubeGltf(image, {}))));
             return d / "e.gltf";
         },
         "embedded in e.gltf"},
        {"GLB with its PNG in the binary chunk",
         [&] {
             fixtures::writeFile(d / "b.glb",
                                 glb(cubeGltf(R"({"bufferView":3,"mimeType":"image/png"})",
                                              fixtures::encodeTexturePng(pixels))));
             return d / "b.glb";
         },
         "embedded in b.glb"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(texture());
        ProgramRun converted;
        const Colours seen = convertAndShow(c.write(), {}, converted);
        ASSERT_EQ(converted.status, 0) << converted.err;
        EXPECT_NE(converted.out.find("texture: " + texture() + " (8 x 8) from "), std::string::npos)
            << converted.out;
        EXPECT_NE(converted.out.find(c.source), std::string::npos) << converted.out;
        EXPECT_NE(converted.out.find("the diffuse texture of material 'skin' (12 of 12 "
                                     "triangles)"),
                  std::string::npos)
            << converted.out;
        EXPECT_TRUE(converted.err.empty()) << converted.err;
        EXPECT_GT(seen.green, 160u * 120u / 50) << "the texture's top half paints the cube";
        EXPECT_EQ(seen.blue, 0u) << "nothing of its bottom half: the texture is not upside down";
        EXPECT_EQ(seen.red, 0u) << "nothing of the default character's texture";
    }
}

// The material most triangles use gives the texture; what the model cannot keep is named.
// --flip-v turns the texture over from the way the format has it; coordinates outside 0 to 1
// are warned of.
TEST_F(MeshTexture, SaysWhatItTookAndDroppedAndFlipsOnlyWhenAsked) {
    const fs::path d = dir.path();
    fixtures::writeFile(d / "skin.png", fixtures::encodeTexturePng(texturePixels()));
    fixtures::writeFile(d / "eyes.tga", encodeTga(texturePixels({255, 255, 0})));
    fixtures::writeFile(d / "two.mtl",
                        text("newmtl skin\nmap_Kd skin.png\nnewmtl eyes\nmap_Kd eyes.tga\n"));
    fixtures::writeFile(d / "two.obj", text(cubeObj("two.mtl", 0.6, 0.9, 1)));
    ProgramRun converted;
    Colours seen = convertAndShow(d / "two.obj", {}, converted);
    ASSERT_EQ(converted.status, 0) << converted.err;
    EXPECT_NE(converted.out.find("from " + (d / "skin.png").string() +
                                 ", the diffuse texture of material 'skin' (10 of 12 "
                                 "triangles)"),
              std::string::npos)
        << converted.out;
    EXPECT_NE(converted.out.find("dropped: material 'eyes' (2 triangles"), std::string::npos)
        << converted.out;
    EXPECT_GT(seen.green, 160u * 120u / 50);
    EXPECT_EQ(seen.blue, 0u);

    seen = convertAndShow(d / "two.obj", {"--flip-v"}, converted);
    ASSERT_EQ(converted.status, 0) << converted.err;
    EXPECT_GT(seen.blue, 160u * 120u / 50) << "--flip-v shows the texture's other half";
    EXPECT_EQ(seen.green, 0u);

    fixtures::writeFile(d / "wide.obj", text(cubeObj("two.mtl", 0.6, 1.5)));
    convertAndShow(d / "wide.obj", {}, converted);
    ASSERT_EQ(converted.status, 0) << converted.err;
    EXPECT_NE(converted.err.find("quillmere-model: warning: texture coordinates run from (0.2, "
                                 "-0.5) to (0.8, 0.4), outside 0 to 1: the module clamps"),
              std::string::npos)
        << converted.err;
}

} // namespace
