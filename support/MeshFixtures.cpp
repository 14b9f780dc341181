// SPDX-License-Identifier: MIT
#include "support/MeshFixtures.h"

#include "support/assetFixtures.h"

#include <cmath>
#include <cstring>
#include <sstream>

namespace quillmere::fixtures {
namespace fs = std::filesystem;
namespace {

// Builds small mesh and image files in memory and writes them into a given folder. The put helpers
// append to the end of a buffer, low byte first, so the order of the calls is the layout of the
// file. One pair of cube tables feeds the OBJ, glTF and STL writers. cubeGltf leaves a BUFFER_URI
// marker in its JSON, which glb or gltfWithDataUris has to replace before the JSON can be parsed.
// The later builders make structures nested to a given depth; writeDeepFile picks one by kind, and
// writeNestingSeeds turns the results into seed files.
void put32(Bytes& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b.push_back(std::uint8_t(v >> (8 * i)));
}
void put16(Bytes& b, std::uint16_t v) {
    b.push_back(std::uint8_t(v));
    b.push_back(std::uint8_t(v >> 8));
}
// Copies the float's bits into an integer, as a pointer cast would break the aliasing rules, and
// lets put32 order the bytes: 1.0f becomes 00 00 80 3F.
void putFloat(Bytes& b, float f) {
    std::uint32_t u;
    std::memcpy(&u, &f, 4);
    put32(b, u);
}

// Rows bottom first, BGR.
void putBottomUpBgr(Bytes& b, const Bytes& rgb, int width, int height) {
    // The input has its top row first, so the rows are walked backwards: a 2 by 2 image gives
    // pixels 2, 3, 0, 1.
    for (int y = height - 1; y >= 0; --y)
        for (int x = 0; x < width; ++x) {
            const std::uint8_t* p = &rgb[std::size_t(y * width + x) * 3];
            b.insert(b.end(), {p[2], p[1], p[0]});
        }
}

// A cube's corners, and its six faces as quads wound outwards.
const int kCorners[8][3] = {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1},
                            {-1, -1, 1},  {1, -1, 1},  {1, 1, 1},  {-1, 1, 1}};
// Indices into kCorners. Splitting a quad into corners 0, 1, 2 and 0, 2, 3 keeps its winding; the
// glTF and STL writers both rely on that. The first face, for example, has z = -1 at all its
// corners and turns towards -Z.
const int kFaces[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4},
                          {3, 7, 6, 2}, {0, 4, 7, 3}, {1, 2, 6, 5}};

} // namespace

Bytes halvesRgb(int width, int height, Rgb top, Rgb bottom) {
    Bytes rgb;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // With an odd height the bottom colour gets the extra row: of 5 rows, 2 are top and 3
            // bottom.
            const Rgb& c = y < height / 2 ? top : bottom;
            rgb.insert(rgb.end(), c.begin(), c.end());
        }
    return rgb;
}

Bytes bmp24(const Bytes& rgb, int width, int height) {
    // BMP rows are padded to a multiple of 4 bytes: a width of 2 needs 6 bytes and gets (6 + 3) &
    // ~3 = 8, while a width of 4 needs 12 and stays at 12.
    const auto rowBytes = std::uint32_t(width * 3 + 3) & ~3u;
    Bytes b = {'B', 'M'};
    // The pixels start after 54 bytes: a 14-byte file header and a 40-byte info header. The file
    // size therefore counts the padded rows, not rgb.size().
    put32(b, 54 + rowBytes * std::uint32_t(height));
    put32(b, 0);
    put32(b, 54);
    put32(b, 40);
    put32(b, std::uint32_t(width));
    // A positive height tells the reader that the bottom row comes first, which the loop below
    // keeps to.
    put32(b, std::uint32_t(height));
    put16(b, 1);
    put16(b, 24);
    // These six zeros fill the info header up to its 40 bytes; the first of them, the compression
    // field, says that the pixels are stored raw.
    for (int i = 0; i < 6; ++i)
        put32(b, 0);
    for (int y = height - 1; y >= 0; --y) {
        Bytes row;
        // Called for a single row, the helper just swaps the channels; the loop around it turns
        // the picture over. Going row by row leaves room for the padding after each.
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
    // The 2 is the image type, uncompressed truecolour. With the size and the two bytes after it
    // the header comes to 18 bytes, and TGA rows follow without padding.
    Bytes b = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    put16(b, std::uint16_t(width));
    put16(b, std::uint16_t(height));
    b.insert(b.end(), {24, 0}); // origin at the bottom left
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

// Writes the cube as OBJ text, its last `otherFaces` faces in the material "eyes" and those before
// them in "skin". All six faces share the same four texture coordinates.
std::string cubeObj(const std::string& mtl, double vLow, double vHigh, int otherFaces) {
    std::ostringstream s;
    s << "mtllib " << mtl << "\n";
    for (const auto& c : kCorners)
        s << "v " << c[0] << " " << c[1] << " " << c[2] << "\n";
    s << "vt 0.2 " << vLow << "\nvt 0.8 " << vLow << "\nvt 0.8 " << vHigh << "\nvt 0.2 " << vHigh
      << "\n";
    for (int f = 0; f < 6; ++f) {
        // A material holds until the next usemtl, so one is needed just where it changes. With
        // otherFaces 2 that is at faces 0 and 4; with 0 the second place, 6, is never reached;
        // with 6 both fall on face 0, which gets "eyes".
        if (f == 0 || f == 6 - otherFaces)
            s << "usemtl " << (f < 6 - otherFaces ? "skin" : "eyes") << "\n";
        s << "f";
        // OBJ counts from 1, hence the + 1 on both indices: the first face reads "f 1/1 4/2 3/3
        // 2/4".
        for (int k = 0; k < 4; ++k)
            s << " " << kFaces[f][k] + 1 << "/" << k + 1;
        s << "\n";
    }
    return s.str();
}

Gltf cubeGltf(const std::string& imageJson, const Bytes& embeddedImage, CubeUvs uvs,
              const std::string& sampler) {
    // The buffer holds positions, texture coordinates, indices and then the image, in the order of
    // the buffer views. A glTF vertex has a single texture coordinate, so each face gets four
    // vertices of its own: 24 in all rather than 8. The sizes in the JSON are literals and must
    // change with these loops: 24 * 12 = 288, 24 * 8 = 192 and 36 * 2 = 72 bytes.
    Bytes b;
    for (const auto& face : kFaces)
        for (int k = 0; k < 4; ++k)
            for (int c = 0; c < 3; ++c)
                putFloat(b, float(kCorners[face[k]][c]));
    // In glTF v runs down the image, so a face's first two corners take vHigh; in OBJ it runs up,
    // and cubeObj starts with vLow.
    const float uv[4][2] = {
        {uvs.uLow, uvs.vHigh}, {uvs.uHigh, uvs.vHigh}, {uvs.uHigh, uvs.vLow}, {uvs.uLow, uvs.vLow}};
    for (int f = 0; f < 6; ++f)
        for (const auto& t : uv) {
            putFloat(b, t[0]);
            putFloat(b, t[1]);
        }
    // Two triangles for each quad: face 1 gives 4, 5, 6 and 4, 5 + 1, 7, that is 4, 5, 6, 4, 6, 7.
    for (int f = 0; f < 6; ++f)
        for (int i : {0, 1, 2, 0, 2, 3})
            put16(b, std::uint16_t(4 * f + i));
    // 288 + 192 + 72 = 552, taken before the image goes in. The image's view gives the unpadded
    // length, so the zeros added below are no part of it.
    const std::size_t imageOffset = b.size();
    b.insert(b.end(), embeddedImage.begin(), embeddedImage.end());
    while (b.size() % 4)
        b.push_back(0);
    std::ostringstream s;
    // An empty `sampler` leaves out both the texture's reference and the samplers array; one
    // without the other would be a broken index or an unused entry. `imageJson` is pasted in as it
    // is and can name buffer view 3, the embedded image.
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

// Packs the JSON and the buffer as the two chunks of a binary glTF. The marker is simply removed,
// as a buffer without a uri means the binary chunk. Without a marker in the JSON, find gives npos
// and replace throws std::out_of_range.
Bytes glb(const Gltf& g) {
    std::string json = g.json;
    json.replace(json.find("BUFFER_URI"), 10, "");
    // Chunks must be multiples of 4 long. Spaces are harmless after JSON, and cubeGltf has already
    // padded the buffer.
    while (json.size() % 4)
        json += ' ';
    Bytes out = {'g', 'l', 'T', 'F'};
    put32(out, 2);
    // The total counts the 12-byte header and 8 bytes ahead of each chunk: 200 bytes of JSON and a
    // 552-byte buffer give 12 + 8 + 200 + 8 + 552 = 780.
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
    // The marker stands right after the byteLength number, so the replacement begins with a comma
    // and becomes the next member of the buffer object.
    json.replace(json.find("BUFFER_URI"), 10,
                 R"(,"uri":"data:application/octet-stream;base64,)" + base64(g.buffer) + "\"");
    return json;
}

Bytes cubeTexturePng() {
    return pngRgb(halvesRgb(kCubeTextureSide, kCubeTextureSide, {0, 255, 0}, {0, 0, 255}),
                  kCubeTextureSide, kCubeTextureSide);
}

fs::path writeTexturedGlb(const fs::path& folder) {
    const fs::path mesh = folder / "cube.glb";
    writeFile(mesh, glb(cubeGltf(R"({"bufferView":3,"mimeType":"image/png"})", cubeTexturePng())));
    return mesh;
}

fs::path writeTexturedObj(const fs::path& folder) {
    writeFile(folder / "skin.png", cubeTexturePng());
    writeFile(folder / "cube.mtl", text("newmtl skin\nmap_Kd skin.png\n"));
    // OBJ's v counts from the bottom, so 0.6 to 0.9 lies in the texture's upper half, the green
    // one. Read upside down, the cube would come out blue.
    writeFile(folder / "cube.obj", text(cubeObj("cube.mtl", 0.6, 0.9)));
    return folder / "cube.obj";
}

fs::path writeRepeatingGlb(const fs::path& folder) {
    const fs::path mesh = folder / "repeat.glb";
    // Texture coordinates that reach 3 lie outside the 0 to 1 of a single copy of the image.
    writeFile(mesh, glb(cubeGltf(R"({"bufferView":3,"mimeType":"image/png"})", cubeTexturePng(),
                                 {0.0f, 0.0f, 3.0f, 3.0f})));
    return mesh;
}

fs::path writeObjNamingWindowsPath(const fs::path& folder) {
    fs::create_directories(folder / "model");
    fs::create_directories(folder / "textures");
    writeFile(folder / "textures" / "X.PNG", pngRgb(halvesRgb(4, 4, kOrange, kOrange), 4, 4));
    // The material names an image by drive letter, backslashes and lower case, while the file is
    // X.PNG in a folder beside the model's. Opening the path as written does not find it where
    // names are case-sensitive.
    writeFile(folder / "model" / "x.mtl", text("newmtl skin\nmap_Kd C:\\textures\\x.png\n"));
    writeFile(folder / "model" / "x.obj", text(cubeObj("x.mtl", 0.2, 0.8)));
    return folder / "model" / "x.obj";
}

fs::path writeTwoMaterialSphere(const fs::path& folder) {
    constexpr int kRings = 12, kSegments = 24;
    constexpr double kPi = 3.14159265358979323846;
    std::ostringstream s;
    s << "mtllib two.mtl\n";
    // Rings run from the +Y pole to the -Y pole, both included: 13 rings of 24 vertices. The seam
    // isn't written twice, because `at` wraps the segment: at(0, 24) is at(0, 0), vertex 1. At a
    // pole the ring's vertices fall together, so the quads there are triangles in effect.
    for (int r = 0; r <= kRings; ++r)
        for (int g = 0; g < kSegments; ++g) {
            const double theta = kPi * r / kRings, phi = 2 * kPi * g / kSegments;
            s << "v " << std::sin(theta) * std::cos(phi) << " " << std::cos(theta) << " "
              << std::sin(theta) * std::sin(phi) << "\n";
        }
    // OBJ counts vertices from 1; ring r, segment g.
    auto at = [](int r, int g) { return r * kSegments + (g % kSegments) + 1; };
    for (int r = 0; r < kRings; ++r) {
        // Rings 0 to 5, the half with positive y, are "sun"; from ring 6 on they are "sea".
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

// Writes a binary STL of a box with a 1 by 1 base, standing on z = 0 and 4 high along Z: an
// 80-byte header, the triangle count and 12 records of 50 bytes, 684 bytes in all.
fs::path writeZUpStl(const fs::path& folder) {
    Bytes b(80, 0);
    put32(b, 12);
    const float lo[3] = {-0.5f, -0.5f, 0.0f}, hi[3] = {0.5f, 0.5f, 4.0f};
    for (const auto& face : kFaces) {
        float corner[4][3];
        // The cube's corners serve as a pattern of signs: -1 takes the box's low bound on that
        // axis, 1 the high one.
        for (int k = 0; k < 4; ++k)
            for (int c = 0; c < 3; ++c)
                corner[k][c] = kCorners[face[k]][c] < 0 ? lo[c] : hi[c];
        float normal[3] = {0, 0, 0};
        // Three corners of a quad agree on just one axis, the one the face is square to. On the
        // first face z is 0 at all of them, which is lo[2], so the normal is (0, 0, -1).
        for (int c = 0; c < 3; ++c) // the face's constant coordinate tells its side
            if (corner[0][c] == corner[1][c] && corner[1][c] == corner[2][c])
                normal[c] = corner[0][c] == lo[c] ? -1.0f : 1.0f;
        for (int tri : {0, 1}) {
            for (float n : normal)
                putFloat(b, n);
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
    // Each of the (side - 1) squared cells is split in two: a side of 3 has 9 vertices and 8
    // triangles. The header needs both counts before the data.
    const int triangles = 2 * (side - 1) * (side - 1);
    std::ostringstream s;
    s << "ply\nformat ascii 1.0\nelement vertex " << side * side
      << "\nproperty float x\nproperty float y\nproperty float z\n"
         "property uchar red\nproperty uchar green\nproperty uchar blue\n"
         "element face "
      << triangles << "\nproperty list uchar int vertex_indices\nend_header\n";
    // Red, green and blue by turns along each row and column: every triangle gets all three.
    const char* colours[3] = {"255 0 0", "0 255 0", "0 0 255"};
    for (int z = 0; z < side; ++z)
        for (int x = 0; x < side; ++x) // in the plane y = 0
            s << x << " 0 " << z << " " << colours[(x + z) % 3] << "\n";
    for (int z = 0; z + 1 < side; ++z)
        for (int x = 0; x + 1 < side; ++x) {
            // Wound to face -Y, the way the scene looks at the character.
            const int a = z * side + x, b = a + 1, c = a + side, d = c + 1;
            // Both triangles share the diagonal from a to d. For side 3 the first cell is a = 0, b
            // = 1, c = 3, d = 4 and gives 0 1 4 and 0 4 3.
            s << "3 " << a << " " << b << " " << d << "\n3 " << a << " " << d << " " << c << "\n";
        }
    const fs::path mesh = folder / "colours.ply";
    writeFile(mesh, text(s.str()));
    return mesh;
}

namespace {

// glTF nodes 0 to depth - 1, each the child of the one before, a triangle at the last; `cycle`
// makes the last the parent of the first; `extras` goes into the asset object.
std::string chainGltf(int depth, bool cycle, const std::string& extras, bool inlineBuffer) {
    Bytes buffer;
    for (float v : {0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 1.f, 0.f})
        putFloat(buffer, v);
    // The fourth index is padding: the accessor reads three, and the extra two bytes bring the
    // buffer to 44, a multiple of 4 as the binary chunk needs.
    for (int i : {0, 1, 2, 0})
        put16(buffer, std::uint16_t(i));
    std::ostringstream s;
    s << R"({"asset":{"version":"2.0")" << extras << R"(},"scene":0,"scenes":[{"nodes":[0]}],)"
      << R"("nodes":[)";
    for (int n = 0; n < depth; ++n) {
        s << (n ? "," : "");
        // Depth 3 gives children [1], children [2] and the mesh. With `cycle` the last node points
        // back to node 0 instead, and no node holds the mesh.
        if (n + 1 < depth)
            s << R"({"children":[)" << n + 1 << "]}";
        else
            s << (cycle ? R"({"children":[0]})" : R"({"mesh":0})");
    }
    s << R"(],"meshes":[{"primitives":[{"attributes":{"POSITION":0},"indices":1}]}],
"accessors":[{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3","min":[0,0,0],"max":[1,1,0]},
{"bufferView":1,"componentType":5123,"count":3,"type":"SCALAR"}],
"bufferViews":[{"buffer":0,"byteOffset":0,"byteLength":36},{"buffer":0,"byteOffset":36,"byteLength":6}],
"buffers":[{"byteLength":)"
      << buffer.size()
      << (inlineBuffer
              ? R"(,"uri":"data:application/octet-stream;base64,)" + base64(buffer) + R"(")"
              : std::string())
      << "}]}";
    if (inlineBuffer)
        return s.str();
    // A binary glTF: the JSON chunk, then the buffer.
    std::string json = s.str();
    while (json.size() % 4)
        json += ' ';
    Bytes out = {'g', 'l', 'T', 'F'};
    put32(out, 2);
    put32(out, std::uint32_t(12 + 8 + json.size() + 8 + buffer.size()));
    put32(out, std::uint32_t(json.size()));
    put32(out, 0x4E4F534A);
    out.insert(out.end(), json.begin(), json.end());
    put32(out, std::uint32_t(buffer.size()));
    put32(out, 0x004E4942);
    out.insert(out.end(), buffer.begin(), buffer.end());
    // The string may contain zero bytes; text() copies it by its iterators, so they survive.
    return std::string(out.begin(), out.end());
}

std::string repeated(const std::string& s, int n) {
    std::string out;
    // `n` must not be negative, as it is converted to an unsigned size here.
    out.reserve(s.size() * std::size_t(n));
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

std::string colladaNodes(int depth) {
    return R"(<?xml version="1.0"?>
<COLLADA xmlns="http://www.collada.org/2005/11/COLLADASchema" version="1.4.1">
<library_visual_scenes><visual_scene id="s">)" +
           repeated("<node>", depth) + repeated("</node>", depth) +
           R"(</visual_scene></library_visual_scenes>
<scene><instance_visual_scene url="#s"/></scene></COLLADA>
)";
}

std::string fbxConnections(int depth) {
    std::ostringstream s;
    s << "; FBX 7.4.0 project file\nFBXHeaderExtension:  {\n\tFBXHeaderVersion: 1003\n"
         "\tFBXVersion: 7400\n}\nObjects:  {\n";
    for (int n = 1; n <= depth; ++n)
        s << "\tModel: " << n << ", \"Model::n" << n << "\", \"Null\" {\n\t}\n";
    s << "}\nConnections:  {\n";
    // Each model is connected to the one numbered below it, and 0 is the scene's root: depth 2
    // gives 1,0 and 2,1.
    for (int n = 1; n <= depth; ++n)
        s << "\tC: \"OO\"," << n << "," << n - 1 << "\n";
    s << "}\n";
    return s.str();
}

// Records named "N", each holding the next, each list closed by a null record (13 bytes).
Bytes fbxRecords(int depth) {
    const char header[] = "Kaydara FBX Binary  ";
    // Takes the 20 characters without the literal's terminator; the zero is written with the two
    // bytes after it, making 23 ahead of the version.
    Bytes b(header, header + 20);
    b.insert(b.end(), {0x00, 0x1A, 0x00});
    put32(b, 7400);
    std::vector<std::size_t> ends; // where each record's end offset goes
    for (int n = 0; n < depth; ++n) {
        ends.push_back(b.size());
        put32(b, 0); // the end offset, patched below
        put32(b, 0); // no properties
        put32(b, 0);
        b.insert(b.end(), {1, 'N'});
    }
    // Closes the records from the innermost out, since a record ends after the null record that
    // closes its list. Offsets count from the start of the file: at depth 1 the record starts at
    // 27, its header ends at 41 and its end offset is 54.
    for (int n = depth; n-- > 0;) {
        b.insert(b.end(), 13, 0);
        const auto end = std::uint32_t(b.size());
        std::memcpy(&b[ends[std::size_t(n)]], &end, 4);
    }
    b.insert(b.end(), 13, 0);
    return b;
}

std::string xFrames(int depth) {
    return "xof 0303txt 0032\n" + repeated("Frame f {\n", depth) + repeated("}\n", depth);
}

Bytes xBinaryFrames(int depth) {
    const std::string header = "xof 0303bin 0032";
    Bytes b(header.begin(), header.end());
    for (int n = 0; n < depth; ++n) {
        put16(b, 1); // a name
        put32(b, 5);
        b.insert(b.end(), {'F', 'r', 'a', 'm', 'e'});
        put16(b, 10); // {
    }
    for (int n = 0; n < depth; ++n)
        put16(b, 11); // }
    return b;
}

// The main chunk, a keyframer chunk, and object nodes, each node's parent the one before.
Bytes threeDsNodes(int depth) {
    Bytes nodes;
    for (int n = 0; n < depth; ++n) {
        Bytes header;
        put16(header, 0xB010);
        // The chunk's length includes its own 6 bytes of id and length, then 2 for the name "n"
        // with its terminator and 6 for three 16-bit values: 14.
        put32(header, 6 + 2 + 6);
        header.insert(header.end(), {'n', 0});
        put16(header, 0);
        put16(header, 0);
        // The parent is given by its position among the nodes, with 0xFFFF for none. Depth must
        // not pass 65536, or a node's parent would read as none.
        put16(header, n == 0 ? 0xFFFF : std::uint16_t(n - 1));
        put16(nodes, 0xB002);
        put32(nodes, std::uint32_t(6 + header.size()));
        nodes.insert(nodes.end(), header.begin(), header.end());
    }
    Bytes b;
    put16(b, 0x4D4D);
    // Lengths include everything nested inside, which is why the nodes are built first. Three
    // nodes of 20 bytes make 60, the keyframer chunk 66 and the main chunk 72.
    put32(b, std::uint32_t(6 + 6 + nodes.size()));
    put16(b, 0xB000);
    put32(b, std::uint32_t(6 + nodes.size()));
    b.insert(b.end(), nodes.begin(), nodes.end());
    return b;
}

// A file of 8-byte pointers, little-endian: the structure description (one structure, Object,
// of one field, *parent) and the objects, each the parent of the next.
Bytes blendObjects(int depth) {
    const std::string header = "BLENDER-v279";
    Bytes b(header.begin(), header.end());
    // Appends a block header and its data: code, size, the address the data had in memory in two
    // halves, structure index 0 and a count of 1. Pointers in other blocks refer to that address.
    auto block = [&](const char code[4], const Bytes& data, std::uint64_t address) {
        b.insert(b.end(), code, code + 4);
        put32(b, std::uint32_t(data.size()));
        put32(b, std::uint32_t(address));
        put32(b, std::uint32_t(address >> 32));
        put32(b, 0);
        put32(b, 1);
        b.insert(b.end(), data.begin(), data.end());
    };
    // Names and types are NUL-terminated, each list padded to 4 bytes.
    Bytes dna = text("SDNANAME");
    put32(dna, 1);
    dna.insert(dna.end(), {'*', 'p', 'a', 'r', 'e', 'n', 't', 0});
    dna.insert(dna.end(), {'T', 'Y', 'P', 'E'});
    put32(dna, 1);
    dna.insert(dna.end(), {'O', 'b', 'j', 'e', 'c', 't', 0, 0});
    dna.insert(dna.end(), {'T', 'L', 'E', 'N'});
    // The length of type Object, one 8-byte pointer; the zero after it pads the list to 4 bytes.
    put16(dna, 8);
    put16(dna, 0);
    dna.insert(dna.end(), {'S', 'T', 'R', 'C'});
    put32(dna, 1);
    for (int v : {0, 1, 0, 0}) // Object: one field, of type 0, named *parent
        put16(dna, std::uint16_t(v));
    block("DNA1", dna, 0x100);
    for (int n = 0; n < depth; ++n) {
        Bytes parent;
        // Objects get made-up addresses 16 apart, and each stores the address of the one before:
        // object 2 is at 0x1020 and points to 0x1010. Object 0 holds a null pointer, which ends
        // the chain.
        const std::uint64_t address = n == 0 ? 0 : 0x1000 + 16 * std::uint64_t(n - 1);
        put32(parent, std::uint32_t(address));
        put32(parent, 0);
        block("OB\0\0", parent, 0x1000 + 16 * std::uint64_t(n));
    }
    block("ENDB", {}, 0);
    return b;
}

} // namespace

fs::path writeDeepFile(const fs::path& folder, const DeepFile& file, int depth) {
    const fs::path path = folder / file.name;
    // There is no default case: a kind not listed here would write nothing and still return the
    // path.
    switch (file.kind) {
    case Deep::GltfNodes:
        writeFile(path, text(chainGltf(depth, false, "", true)));
        break;
    case Deep::GltfBrackets:
        // A single node is enough here, as the depth lies in the JSON text itself: nested arrays
        // in the asset's extras.
        writeFile(path, text(chainGltf(
                            1, false, R"(,"extras":)" + repeated("[", depth) + repeated("]", depth),
                            true)));
        break;
    case Deep::GltfCycle:
        writeFile(path, text(chainGltf(depth, true, "", true)));
        break;
    case Deep::GlbNodes:
        writeFile(path, text(chainGltf(depth, false, "", false)));
        break;
    case Deep::ColladaNodes:
        writeFile(path, text(colladaNodes(depth)));
        break;
    case Deep::FbxConnections:
        writeFile(path, text(fbxConnections(depth)));
        break;
    case Deep::FbxRecords:
        writeFile(path, fbxRecords(depth));
        break;
    case Deep::XFrames:
        writeFile(path, text(xFrames(depth)));
        break;
    case Deep::XBinaryFrames:
        writeFile(path, xBinaryFrames(depth));
        break;
    case Deep::ThreeDsNodes:
        writeFile(path, threeDsNodes(depth));
        break;
    case Deep::BlendObjects:
        writeFile(path, blendObjects(depth));
        break;
    }
    return path;
}

void writeNestingSeeds(const fs::path& dir) {
    fs::create_directories(dir);
    for (const DeepFile& file : kDeepFiles) {
        // Blender files are read for their parents only past 256 objects.
        const fs::path made = writeDeepFile(dir, file, file.kind == Deep::BlendObjects ? 300 : 3);
        Bytes bytes = readFile(made);
        fs::remove(made);
        const std::string extension = made.extension().string();
        // Puts the index of the fuzz name with the same extension in front of the file's bytes.
        // Without a match the bytes stay as they were.
        for (std::uint8_t k = 0; k < 8; ++k)
            if (fs::path(kNestingFuzzNames[k]).extension() == extension)
                bytes.insert(bytes.begin(), k);
        // The extension moves into the stem, so a.gltf becomes a-gltf and files that differ just
        // in extension stay apart. substr(1) drops the dot and needs a name that has an extension.
        writeFile(dir / (made.stem().string() + "-" + extension.substr(1)), bytes);
    }
}

} // namespace quillmere::fixtures
