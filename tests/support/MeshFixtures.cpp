// SPDX-License-Identifier: MIT
#include "tests/support/MeshFixtures.h"

#include "tests/assets/assetFixtures.h"

#include <cmath>
#include <cstring>
#include <sstream>

namespace quillmere::fixtures {
namespace fs = std::filesystem;
namespace {

// Makes small images and meshes for tests, in memory or written to a folder, with contents simple
// enough to predict what a loader should find. The put helpers append little-endian values
// whatever the host's byte order, and the binary formats are assembled from them. One cube table
// feeds the OBJ, glTF and STL meshes. The JSON from cubeGltf is unfinished: it carries the mark
// BUFFER_URI until glb or gltfWithDataUris replaces it. The functions that write files return the
// path of the mesh to load.
void put32(Bytes& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b.push_back(std::uint8_t(v >> (8 * i)));
}
void put16(Bytes& b, std::uint16_t v) {
    b.push_back(std::uint8_t(v));
    b.push_back(std::uint8_t(v >> 8));
}
// Takes the float's bit pattern through memcpy, as reading it through a cast pointer would be
// undefined. 1.0f is 0x3F800000 and comes out as 00 00 80 3F.
void putFloat(Bytes& b, float f) {
    std::uint32_t u;
    std::memcpy(&u, &f, 4);
    put32(b, u);
}

// Rows bottom first, BGR.
void putBottomUpBgr(Bytes& b, const Bytes& rgb, int width, int height) {
    // The input has its top row first, so starting from the last row turns the image over.
    for (int y = height - 1; y >= 0; --y)
        for (int x = 0; x < width; ++x) {
            const std::uint8_t* p = &rgb[std::size_t(y * width + x) * 3];
            b.insert(b.end(), {p[2], p[1], p[0]});
        }
}

// A cube's corners, and its six faces as quads wound outwards.
const int kCorners[8][3] = {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1},
                            {-1, -1, 1},  {1, -1, 1},  {1, 1, 1},  {-1, 1, 1}};
// The first face shows the winding: from corner 0 to 3 goes along +Y and from 3 to 2 along +X,
// whose cross product points to -Z, out of the side at z = -1.
const int kFaces[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4},
                          {3, 7, 6, 2}, {0, 4, 7, 3}, {1, 2, 6, 5}};

} // namespace

// The first row is the top one. An odd height gives the extra row to the bottom: of 5 rows, 2 are
// top and 3 bottom.
Bytes halvesRgb(int width, int height, Rgb top, Rgb bottom) {
    Bytes rgb;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const Rgb& c = y < height / 2 ? top : bottom;
            rgb.insert(rgb.end(), c.begin(), c.end());
        }
    return rgb;
}

Bytes bmp24(const Bytes& rgb, int width, int height) {
    // BMP rows are padded to a multiple of four bytes: 5 pixels take 15 bytes, and 15 + 3 with the
    // low two bits cleared is 16.
    const auto rowBytes = std::uint32_t(width * 3 + 3) & ~3u;
    Bytes b = {'B', 'M'};
    // Pixels start at 54, after a 14-byte file header and a 40-byte info header. The six zero
    // words below complete those 54 bytes.
    put32(b, 54 + rowBytes * std::uint32_t(height));
    put32(b, 0);
    put32(b, 54);
    put32(b, 40);
    put32(b, std::uint32_t(width));
    // A positive height declares the rows to be stored bottom first, which the loop below follows.
    put32(b, std::uint32_t(height));
    put16(b, 1);
    put16(b, 24);
    for (int i = 0; i < 6; ++i)
        put32(b, 0);
    for (int y = height - 1; y >= 0; --y) {
        Bytes row;
        // Called with a height of 1, the helper only swaps the channels; the order of rows comes
        // from the outer loop, which lets each row be padded separately.
        putBottomUpBgr(row,
                       Bytes(rgb.begin() + std::ptrdiff_t(y * width * 3),
                             rgb.begin() + std::ptrdiff_t((y + 1) * width * 3)),
                       width, 1);
        row.resize(rowBytes);
        b.insert(b.end(), row.begin(), row.end());
    }
    return b;
}

Bytes tga24(const Bytes& rgb, int width, int height) {
    Bytes b = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    put16(b, std::uint16_t(width));
    put16(b, std::uint16_t(height));
    b.insert(b.end(), {24, 0}); // origin at the bottom left
    // TGA rows have no padding, so the whole image goes through in one call.
    putBottomUpBgr(b, rgb, width, height);
    return b;
}

Bytes pngRgb(const Bytes& rgb, int width, int height) {
    PngImage png;
    png.width = std::uint32_t(width);
    png.height = std::uint32_t(height);
    png.colorType = 2; // truecolour
    png.pixels = rgb;
    return encodePng(png);
}

Bytes text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

std::string cubeObj(const std::string& mtl, double vLow, double vHigh, int otherFaces) {
    std::ostringstream s;
    s << "mtllib " << mtl << "\n";
    for (const auto& c : kCorners)
        s << "v " << c[0] << " " << c[1] << " " << c[2] << "\n";
    // The six faces share these four coordinates, with vLow on the first two corners of each quad.
    s << "vt 0.2 " << vLow << "\nvt 0.8 " << vLow << "\nvt 0.8 " << vHigh << "\nvt 0.2 " << vHigh
      << "\n";
    for (int f = 0; f < 6; ++f) {
        // The last otherFaces faces get the second material. With 2, "skin" starts at face 0 and
        // "eyes" at face 4; with 0 the second test never holds, and with 6 face 0 already starts
        // "eyes".
        if (f == 0 || f == 6 - otherFaces)
            s << "usemtl " << (f < 6 - otherFaces ? "skin" : "eyes") << "\n";
        s << "f";
        for (int k = 0; k < 4; ++k)
            s << " " << kFaces[f][k] + 1 << "/" << k + 1;
        s << "\n";
    }
    return s.str();
}

Gltf cubeGltf(const std::string& imageJson, const Bytes& embeddedImage, CubeUvs uvs,
              const std::string& sampler) {
    // Every face has four vertices of its own, 24 in all, so that it can carry the full set of
    // texture coordinates. The buffer holds 288 bytes of positions, 192 of coordinates and 72 of
    // indices, then the image at 552; the offsets written into the JSON below depend on this
    // order.
    Bytes b;
    for (const auto& face : kFaces)
        for (int k = 0; k < 4; ++k)
            for (int c = 0; c < 3; ++c)
                putFloat(b, float(kCorners[face[k]][c]));
    // glTF measures v downwards from the image's top, so the first two corners take vHigh here
    // where cubeObj gives them vLow.
    const float uv[4][2] = {
        {uvs.uLow, uvs.vHigh}, {uvs.uHigh, uvs.vHigh}, {uvs.uHigh, uvs.vLow}, {uvs.uLow, uvs.vLow}};
    for (int f = 0; f < 6; ++f)
        for (const auto& t : uv) {
            putFloat(b, t[0]);
            putFloat(b, t[1]);
        }
    // Splits each quad along its 0-2 diagonal, keeping the winding: face 1 becomes 4, 5, 6 and 4,
    // 6, 7.
    for (int f = 0; f < 6; ++f)
        for (int i : {0, 1, 2, 0, 2, 3})
            put16(b, std::uint16_t(4 * f + i));
    const std::size_t imageOffset = b.size();
    b.insert(b.end(), embeddedImage.begin(), embeddedImage.end());
    // Pads the buffer to the four-byte alignment that a GLB chunk needs. The image's view keeps
    // its unpadded length.
    while (b.size() % 4)
        b.push_back(0);
    std::ostringstream s;
    // The texture's sampler index and the samplers array are written together or not at all, so
    // the index never points at nothing.
    s << R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],"nodes":[{"mesh":0}],
"meshes":[{"primitives":[{"attributes":{"POSITION":0,"TEXCOORD_0":1},"indices":2,"material":0}]}],
"materials":[{"name":"skin","pbrMetallicRoughness":{"baseColorTexture":{"index":0}}}],
"textures":[{"source":0)"
      << (sampler.empty() ? "" : R"(,"sampler":0)") << R"(}],)"
      << (sampler.empty() ? "" : R"("samplers":[)" + sampler + "],") << R"("images":[)" << imageJson
      << R"(],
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

Bytes glb(const Gltf& g) {
    std::string json = g.json;
    // A buffer without a uri is the one in the binary chunk, so the mark simply goes. If it were
    // absent, find would return npos and replace would throw.
    json.replace(json.find("BUFFER_URI"), 10, "");
    // Chunks must end on a multiple of four; spaces are harmless after JSON, where zero bytes
    // would not be.
    while (json.size() % 4)
        json += ' ';
    Bytes out = {'g', 'l', 'T', 'F'};
    put32(out, 2);
    // The total counts the 12-byte file header and an 8-byte header for each of the two chunks.
    put32(out, std::uint32_t(12 + 8 + json.size() + 8 + g.buffer.size()));
    put32(out, std::uint32_t(json.size()));
    put32(out, 0x4E4F534A); // JSON
    out.insert(out.end(), json.begin(), json.end());
    put32(out, std::uint32_t(g.buffer.size()));
    put32(out, 0x004E4942); // BIN
    out.insert(out.end(), g.buffer.begin(), g.buffer.end());
    return out;
}

std::string gltfWithDataUris(const Gltf& g) {
    std::string json = g.json;
    // The mark follows the byteLength number, so the replacement begins with a comma to add
    // another member to the same object.
    json.replace(json.find("BUFFER_URI"), 10,
                 R"(,"uri":"data:application/octet-stream;base64,)" + base64(g.buffer) + "\"");
    return json;
}

fs::path writeRepeatingGlb(const fs::path& folder) {
    const Bytes image = pngRgb(halvesRgb(8, 8, {0, 255, 0}, {0, 0, 255}), 8, 8);
    const fs::path mesh = folder / "repeat.glb";
    // Coordinates up to 3 show the image three times each way only if the texture repeats. View 3
    // is the image that cubeGltf appends.
    writeFile(mesh, glb(cubeGltf(R"({"bufferView":3,"mimeType":"image/png"})", image,
                                 {0.0f, 0.0f, 3.0f, 3.0f})));
    return mesh;
}

fs::path writeObjNamingWindowsPath(const fs::path& folder) {
    fs::create_directories(folder / "model");
    fs::create_directories(folder / "textures");
    writeFile(folder / "textures" / "X.PNG", pngRgb(halvesRgb(4, 4, kOrange, kOrange), 4, 4));
    // The path differs from the real file in its drive, its separators and the case of its name,
    // and the texture lies in a folder beside the model's.
    writeFile(folder / "model" / "x.mtl", text("newmtl skin\nmap_Kd C:\\textures\\x.png\n"));
    writeFile(folder / "model" / "x.obj", text(cubeObj("x.mtl", 0.2, 0.8)));
    return folder / "model" / "x.obj";
}

fs::path writeTwoMaterialSphere(const fs::path& folder) {
    constexpr int kRings = 12, kSegments = 24;
    constexpr double kPi = 3.14159265358979323846;
    std::ostringstream s;
    s << "mtllib two.mtl\n";
    // Makes 13 rows of 24 vertices. The first and last rows gather at the poles, so the quads
    // touching them shrink to triangles.
    for (int r = 0; r <= kRings; ++r)
        for (int g = 0; g < kSegments; ++g) {
            const double theta = kPi * r / kRings, phi = 2 * kPi * g / kSegments;
            s << "v " << std::sin(theta) * std::cos(phi) << " " << std::cos(theta) << " "
              << std::sin(theta) * std::sin(phi) << "\n";
        }
    // OBJ counts vertices from 1; ring r, segment g.
    auto at = [](int r, int g) { return r * kSegments + (g % kSegments) + 1; };
    for (int r = 0; r < kRings; ++r) {
        // Rings 0 to 5, the upper half with y from 1 down to 0, are "sun"; from ring 6 on they are
        // "sea".
        if (r == 0 || r == kRings / 2)
            s << "usemtl " << (r < kRings / 2 ? "sun" : "sea") << "\n";
        for (int g = 0; g < kSegments; ++g)
            s << "f " << at(r, g) << " " << at(r, g + 1) << " " << at(r + 1, g + 1) << " "
              << at(r + 1, g) << "\n";
    }
    std::ostringstream mtl;
    mtl << "newmtl sun\nKd " << kSun[0] << " " << kSun[1] << " " << kSun[2] << "\n"
        << "newmtl sea\nKd " << kSea[0] << " " << kSea[1] << " " << kSea[2] << "\n";
    writeFile(folder / "two.mtl", text(mtl.str()));
    writeFile(folder / "two.obj", text(s.str()));
    return folder / "two.obj";
}

fs::path writeZUpStl(const fs::path& folder) {
    // Binary STL opens with an 80-byte header, then the triangle count: two for each of six faces.
    Bytes b(80, 0);
    put32(b, 12);
    const float lo[3] = {-0.5f, -0.5f, 0.0f}, hi[3] = {0.5f, 0.5f, 4.0f};
    for (const auto& face : kFaces) {
        float corner[4][3];
        // Stretches the cube into a 1x1x4 box standing on z = 0, by replacing each -1 with the low
        // bound and each 1 with the high one.
        for (int k = 0; k < 4; ++k)
            for (int c = 0; c < 3; ++c)
                corner[k][c] = kCorners[face[k]][c] < 0 ? lo[c] : hi[c];
        float normal[3] = {0, 0, 0};
        for (int c = 0; c < 3; ++c) // the face's constant coordinate tells its side
            if (corner[0][c] == corner[1][c] && corner[1][c] == corner[2][c])
                normal[c] = corner[0][c] == lo[c] ? -1.0f : 1.0f;
        for (int tri : {0, 1}) {
            for (float n : normal)
                putFloat(b, n);
            // Triangle 0 uses corners 0, 1, 2 and triangle 1 uses 0, 2, 3.
            for (int k : {0, tri + 1, tri + 2})
                for (float v : corner[k])
                    putFloat(b, v);
            put16(b, 0);
        }
    }
    const fs::path mesh = folder / "tower.stl";
    writeFile(mesh, b);
    return mesh;
}

fs::path writeVertexColourPly(const fs::path& folder, int side) {
    const int triangles = 2 * (side - 1) * (side - 1);
    std::ostringstream s;
    s << "ply\nformat ascii 1.0\nelement vertex " << side * side
      << "\nproperty float x\nproperty float y\nproperty float z\n"
         "property uchar red\nproperty uchar green\nproperty uchar blue\n"
         "element face "
      << triangles << "\nproperty list uchar int vertex_indices\nend_header\n";
    // Red, green and blue by turns along each row and column: every triangle gets all three.
    const char* colours[3] = {"255 0 0", "0 255 0", "0 0 255"};
    // Rows are written in z order, so vertex (x, z) has the index z * side + x that the faces rely
    // on.
    for (int z = 0; z < side; ++z)
        for (int x = 0; x < side; ++x) // in the plane y = 0
            s << x << " 0 " << z << " " << colours[(x + z) % 3] << "\n";
    for (int z = 0; z + 1 < side; ++z)
        for (int x = 0; x + 1 < side; ++x) {
            // Wound to face -Y, the way the scene looks at the character.
            const int a = z * side + x, b = a + 1, c = a + side, d = c + 1;
            // With s as x + z at corner a, b and c have s + 1 and d has s + 2, so both triangles
            // hold three different remainders and so three colours.
            s << "3 " << a << " " << b << " " << d << "\n3 " << a << " " << d << " " << c << "\n";
        }
    const fs::path mesh = folder / "colours.ply";
    writeFile(mesh, text(s.str()));
    return mesh;
}

} // namespace quillmere::fixtures
