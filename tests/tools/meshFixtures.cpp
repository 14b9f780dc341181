// SPDX-License-Identifier: MIT
#include "tests/tools/meshFixtures.h"

#include <cstring>
#include <sstream>

namespace quillmere::fixtures {
namespace {

// Low byte first, whatever the machine's own order, as BMP, TGA and GLB store numbers: 0x4E4F534A
// comes out as 4A 53 4F 4E, the letters JSON.
void put32(Bytes& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b.push_back(std::uint8_t(v >> (8 * i)));
}
void put16(Bytes& b, std::uint16_t v) {
    b.push_back(std::uint8_t(v));
    b.push_back(std::uint8_t(v >> 8));
}

// A cube's corners, and its six faces as quads wound outwards.
const int kCorners[8][3] = {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1},
                            {-1, -1, 1},  {1, -1, 1},  {1, 1, 1},  {-1, 1, 1}};
// Indices into kCorners from 0; cubeObj adds 1 for OBJ. The order matters to it too, since it
// gives the last faces of this table the second material.
const int kFaces[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4},
                          {3, 7, 6, 2}, {0, 4, 7, 3}, {1, 2, 6, 5}};

} // namespace

// With the side of 8 this gives 192 bytes: rows 0 to 3 green, 4 to 7 blue. A given colour goes in
// whole for each pixel, so it has to be three bytes long or the encoders, which step by three,
// read it askew.
Bytes texturePixels(const std::vector<std::uint8_t>& colour) {
    Bytes rgb;
    for (int y = 0; y < kMeshTextureSide; ++y)
        for (int x = 0; x < kMeshTextureSide; ++x) {
            if (!colour.empty())
                rgb.insert(rgb.end(), colour.begin(), colour.end());
            else if (y < kMeshTextureSide / 2)
                rgb.insert(rgb.end(), {0, 255, 0});
            else
                rgb.insert(rgb.end(), {0, 0, 255});
        }
    return rgb;
}

// The pixels start at 54, after a 14-byte file header and a 40-byte information header; the whole
// file is 54 + 192 = 246 bytes. BMP rows are padded to a multiple of four bytes; 8 x 3 = 24 needs
// no padding, but another side could.
Bytes encodeBmp(const Bytes& rgb) {
    Bytes b = {'B', 'M'};
    put32(b, 54 + std::uint32_t(rgb.size()));
    put32(b, 0);
    put32(b, 54);
    put32(b, 40);
    put32(b, kMeshTextureSide);
    put32(b, kMeshTextureSide);
    put16(b, 1);
    put16(b, 24);
    for (int i = 0; i < 6; ++i)
        put32(b, 0);
    for (int y = kMeshTextureSide - 1; y >= 0; --y)
        for (int x = 0; x < kMeshTextureSide; ++x) {
            const std::uint8_t* p = &rgb[std::size_t(y * kMeshTextureSide + x) * 3];
            b.insert(b.end(), {p[2], p[1], p[0]});
        }
    return b;
}

Bytes encodeTga(const Bytes& rgb) {
    Bytes b = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    put16(b, kMeshTextureSide);
    put16(b, kMeshTextureSide);
    b.insert(b.end(), {24, 0});
    for (int y = kMeshTextureSide - 1; y >= 0; --y)
        for (int x = 0; x < kMeshTextureSide; ++x) {
            const std::uint8_t* p = &rgb[std::size_t(y * kMeshTextureSide + x) * 3];
            b.insert(b.end(), {p[2], p[1], p[0]});
        }
    return b;
}

Bytes encodeTexturePng(const Bytes& rgb) {
    PngImage png;
    png.width = png.height = kMeshTextureSide;
    png.colorType = 2; // truecolour
    png.pixels = rgb;
    return encodePng(png);
}

std::string cubeObj(const std::string& mtl, double vLow, double vHigh, int otherFaces) {
    std::ostringstream s;
    s << "mtllib " << mtl << "\n";
    for (const auto& c : kCorners)
        s << "v " << c[0] << " " << c[1] << " " << c[2] << "\n";
    s << "vt 0.2 " << vLow << "\nvt 0.8 " << vLow << "\nvt 0.8 " << vHigh << "\nvt 0.2 " << vHigh
      << "\n";
    for (int f = 0; f < 6; ++f) {
        // With otherFaces 3, "skin" is named at face 0 and "eyes" at face 3. With 0 the second
        // condition would need face 6, so "eyes" is not named; with 6 both conditions meet at face
        // 0 and one "eyes" line is written.
        if (f == 0 || f == 6 - otherFaces)
            s << "usemtl " << (f < 6 - otherFaces ? "skin" : "eyes") << "\n";
        s << "f";
        for (int k = 0; k < 4; ++k)
            s << " " << kFaces[f][k] + 1 << "/" << k + 1;
        s << "\n";
    }
    return s.str();
}

Gltf cubeGltf(const std::string& imageJson, const Bytes& embeddedImage) {
    Bytes b;
    auto putFloat = [&b](float f) {
        std::uint32_t u;
        std::memcpy(&u, &f, 4);
        put32(b, u);
    };
    // Corners are not shared between faces: 24 vertices of 12 bytes fill 288, the 24 texture
    // coordinates 192 and the 36 indices 72. The views in the JSON state these sizes and the
    // offsets 288 and 480 as literals, so the order here must match them.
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
    // The padding counts in the buffer's length but not in view 3's. glb() relies on it, for it
    // does not pad the binary chunk itself.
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

// BUFFER_URI follows the byte length without a comma, so the text is no valid JSON until it is
// replaced: by nothing here, by a comma and a uri member in gltfWithDataUris. The total counts the
// 12-byte header and the 8 bytes ahead of each chunk.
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
                 R"(,"uri":"data:application/octet-stream;base64,)" + base64(g.buffer) + "\"");
    return json;
}

Bytes text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

} // namespace quillmere::fixtures
