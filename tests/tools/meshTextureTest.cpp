// SPDX-License-Identifier: MIT
// A mesh's own texture goes with it: quillmere-model convert takes the diffuse texture of the
// material most triangles use, from a file beside the mesh (BMP, TGA, ...) or embedded in it
// (glTF, GLB), writes it beside the model, and the host shows the model with it, the right way
// up for each format. The texture's top half is green, its bottom half blue, and every texture
// coordinate of the mesh lies in the top half as its format counts: a frame with blue in it
// shows the texture upside down.
#include "assets/imageUtil.h"
#include "support/ProgramRun.h"
#include "support/assetFixtures.h"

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
using testsupport::ProgramRun;

constexpr int kSide = 8;

// RGB rows, top first: green above, blue below; `colour` alone when it is given.
Bytes texturePixels(const std::vector<std::uint8_t>& colour = {}) {
    Bytes rgb;
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            if (!colour.empty())
                rgb.insert(rgb.end(), colour.begin(), colour.end());
            else if (y < kSide / 2)
                rgb.insert(rgb.end(), {0, 255, 0});
            else
                rgb.insert(rgb.end(), {0, 0, 255});
        }
    return rgb;
}

void put32(Bytes& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b.push_back(std::uint8_t(v >> (8 * i)));
}
void put16(Bytes& b, std::uint16_t v) {
    b.push_back(std::uint8_t(v));
    b.push_back(std::uint8_t(v >> 8));
}

// A 24-bit BMP as files usually are: rows bottom first, BGR.
Bytes encodeBmp(const Bytes& rgb) {
    Bytes b = {'B', 'M'};
    put32(b, 54 + std::uint32_t(rgb.size()));
    put32(b, 0);
    put32(b, 54);
    put32(b, 40);
    put32(b, kSide);
    put32(b, kSide);
    put16(b, 1);
    put16(b, 24);
    for (int i = 0; i < 6; ++i)
        put32(b, 0);
    for (int y = kSide - 1; y >= 0; --y)
        for (int x = 0; x < kSide; ++x) {
            const std::uint8_t* p = &rgb[std::size_t(y * kSide + x) * 3];
            b.insert(b.end(), {p[2], p[1], p[0]});
        }
    return b;
}

// An uncompressed 24-bit TGA, its origin at the bottom left (rows bottom first), BGR.
Bytes encodeTga(const Bytes& rgb) {
    Bytes b = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    put16(b, kSide);
    put16(b, kSide);
    b.insert(b.end(), {24, 0});
    for (int y = kSide - 1; y >= 0; --y)
        for (int x = 0; x < kSide; ++x) {
            const std::uint8_t* p = &rgb[std::size_t(y * kSide + x) * 3];
            b.insert(b.end(), {p[2], p[1], p[0]});
        }
    return b;
}

Bytes encodePng(const Bytes& rgb) {
    fixtures::PngImage png;
    png.width = png.height = kSide;
    png.colorType = 2; // truecolour
    png.pixels = rgb;
    return fixtures::encodePng(png);
}

// A cube's corners, and its six faces as quads wound outwards.
const int kCorners[8][3] = {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1},
                            {-1, -1, 1},  {1, -1, 1},  {1, 1, 1},  {-1, 1, 1}};
const int kFaces[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4},
                          {3, 7, 6, 2}, {0, 4, 7, 3}, {1, 2, 6, 5}};

// The cube as OBJ: texture coordinates from 0.2 to 0.8 across and `vLow` to `vHigh` up (OBJ's
// v grows upwards in the image), the last `otherFaces` faces in material "eyes".
std::string cubeObj(const std::string& mtl, double vLow, double vHigh, int otherFaces = 0) {
    std::ostringstream s;
    s << "mtllib " << mtl << "\n";
    for (const auto& c : kCorners)
        s << "v " << c[0] << " " << c[1] << " " << c[2] << "\n";
    s << "vt 0.2 " << vLow << "\nvt 0.8 " << vLow << "\nvt 0.8 " << vHigh << "\nvt 0.2 " << vHigh
      << "\n";
    for (int f = 0; f < 6; ++f) {
        if (f == 0 || f == 6 - otherFaces)
            s << "usemtl " << (f < 6 - otherFaces ? "skin" : "eyes") << "\n";
        s << "f";
        for (int k = 0; k < 4; ++k)
            s << " " << kFaces[f][k] + 1 << "/" << k + 1;
        s << "\n";
    }
    return s.str();
}

// The cube as glTF 2: its texture coordinates in the top half of the image as glTF counts
// (v = 0 at the top), its material's base colour the image `imageJson` describes.
struct Gltf {
    std::string json;
    Bytes buffer;
};
Gltf cubeGltf(const std::string& imageJson, const Bytes& embeddedImage) {
    Bytes b;
    auto putFloat = [&b](float f) {
        std::uint32_t u;
        std::memcpy(&u, &f, 4);
        put32(b, u);
    };
    for (const auto& face : kFaces)
        for (int k = 0; k < 4; ++k)
            for (int c = 0; c < 3; ++c)
                putFloat(float(kCorners[face[k]][c]));
    const float uv[4][2] = {{0.2f, 0.4f}, {0.8f, 0.4f}, {0.8f, 0.1f}, {0.2f, 0.1f}};
    for (int f = 0; f < 6; ++f)
        for (const auto& t : uv) {
            putFloat(t[0]);
            putFloat(t[1]);
        }
    for (int f = 0; f < 6; ++f)
        for (int i : {0, 1, 2, 0, 2, 3})
            put16(b, std::uint16_t(4 * f + i));
    const std::size_t imageOffset = b.size();
    b.insert(b.end(), embeddedImage.begin(), embeddedImage.end());
    while (b.size() % 4)
        b.push_back(0);
    std::ostringstream s;
    s << R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],"nodes":[{"mesh":0}],
"meshes":[{"primitives":[{"attributes":{"POSITION":0,"TEXCOORD_0":1},"indices":2,"material":0}]}],
"materials":[{"name":"skin","pbrMetallicRoughness":{"baseColorTexture":{"index":0}}}],
"textures":[{"source":0}],"images":[)"
      << imageJson << R"(],
"accessors":[{"bufferView":0,"componentType":5126,"count":24,"type":"VEC3","min":[-1,-1,-1],"max":[1,1,1]},
{"bufferView":1,"componentType":5126,"count":24,"type":"VEC2"},
{"bufferView":2,"componentType":5123,"count":36,"type":"SCALAR"}],
"bufferViews":[{"buffer":0,"byteOffset":0,"byteLength":288},
{"buffer":0,"byteOffset":288,"byteLength":192},
{"buffer":0,"byteOffset":480,"byteLength":72},
{"buffer":0,"byteOffset":)"
      << imageOffset << R"(,"byteLength":)" << embeddedImage.size() << R"(}],
"buffers":[{"byteLength":)"
      << b.size() << "BUFFER_URI}]}";
    return {s.str(), b};
}

Bytes glb(Gltf g) {
    std::string json = g.json;
    json.replace(json.find("BUFFER_URI"), 10, "");
    while (json.size() % 4)
        json += ' ';
    Bytes out = {'g', 'l', 'T', 'F'};
    put32(out, 2);
    put32(out, std::uint32_t(12 + 8 + json.size() + 8 + g.buffer.size()));
    put32(out, std::uint32_t(json.size()));
    put32(out, 0x4E4F534A); // JSON
    out.insert(out.end(), json.begin(), json.end());
    put32(out, std::uint32_t(g.buffer.size()));
    put32(out, 0x004E4942); // BIN
    out.insert(out.end(), g.buffer.begin(), g.buffer.end());
    return out;
}

std::string gltfWithDataUris(Gltf g) {
    std::string json = g.json;
    json.replace(json.find("BUFFER_URI"), 10,
                 R"(,"uri":"data:application/octet-stream;base64,)" + fixtures::base64(g.buffer) +
                     "\"");
    return json;
}

Bytes text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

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
             const std::string image =
                 R"({"uri":"data:image/png;base64,)" + fixtures::base64(encodePng(pixels)) + "\"}";
             fixtures::writeFile(d / "e.gltf", text(gltfWithDataUris(cubeGltf(image, {}))));
             return d / "e.gltf";
         },
         "embedded in e.gltf"},
        {"GLB with its PNG in the binary chunk",
         [&] {
             fixtures::writeFile(
                 d / "b.glb",
                 glb(cubeGltf(R"({"bufferView":3,"mimeType":"image/png"})", encodePng(pixels))));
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
    fixtures::writeFile(d / "skin.png", encodePng(texturePixels()));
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
