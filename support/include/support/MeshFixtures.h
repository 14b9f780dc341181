// SPDX-License-Identifier: MIT
// Mesh files, and the images they name, made on the spot for the converter's tests (and any
// other check that converts a mesh, such as the page's): OBJ with MTL, glTF and GLB, binary
// STL, ASCII PLY, and BMP, TGA and PNG images, small enough to read at a glance.
#ifndef QUILLMERE_TESTS_SUPPORT_MESH_FIXTURES_H
#define QUILLMERE_TESTS_SUPPORT_MESH_FIXTURES_H

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace quillmere::fixtures {

using Bytes = std::vector<std::uint8_t>;
using Rgb = std::array<std::uint8_t, 3>;

// ---- images: RGB rows, top row first

// `width` x `height` pixels, the top half `top` and the bottom half `bottom`.
Bytes halvesRgb(int width, int height, Rgb top, Rgb bottom);

// 24-bit BMP and TGA as files usually are (rows bottom first, BGR); PNG, truecolour.
Bytes bmp24(const Bytes& rgb, int width, int height);
Bytes tga24(const Bytes& rgb, int width, int height);
Bytes pngRgb(const Bytes& rgb, int width, int height);

Bytes text(const std::string& s);

// ---- meshes

// A cube of side 2 as OBJ: texture coordinates from 0.2 to 0.8 across and `vLow` to `vHigh` up
// (OBJ's v grows upwards in the image), its faces in material "skin", the last `otherFaces` of
// them in material "eyes"; `mtl` is the material library it names.
std::string cubeObj(const std::string& mtl, double vLow, double vHigh, int otherFaces = 0);

// The cube as glTF 2, one material whose base colour is the image `imageJson` describes (an
// entry of "images"), `embeddedImage` appended to its buffer as buffer view 3. Each face's
// texture coordinates run from (uLow, vLow) to (uHigh, vHigh), glTF's v = 0 at the image's top;
// `sampler` is the texture's sampler (empty: none).
struct Gltf {
    std::string json; // with BUFFER_URI where the buffer's URI goes
    Bytes buffer;
};
struct CubeUvs {
    float uLow = 0.2f, vLow = 0.1f, uHigh = 0.8f, vHigh = 0.4f;
};
Gltf cubeGltf(const std::string& imageJson, const Bytes& embeddedImage, CubeUvs uvs = {},
              const std::string& sampler = "");
Bytes glb(const Gltf& gltf);
std::string gltfWithDataUris(const Gltf& gltf);

// ---- the meshes the host shows in the converter's tests, each written into `folder`; each
// function gives the mesh file to convert.

// The cube as users have it, textured: its image 8 x 8, top half green (0, 255, 0), bottom half
// blue (0, 0, 255), and its texture coordinates in the image's top half as its format counts.
// cube.glb: the image in its binary chunk. cube.obj: cube.mtl beside it names skin.png.
inline constexpr int kCubeTextureSide = 8;
Bytes cubeTexturePng();
std::filesystem::path writeTexturedGlb(const std::filesystem::path& folder);
std::filesystem::path writeTexturedObj(const std::filesystem::path& folder);

// repeat.glb: the cube, its faces' texture coordinates running from 0 to 3 both ways, its
// image embedded: top half green (0, 255, 0), bottom half blue (0, 0, 255).
std::filesystem::path writeRepeatingGlb(const std::filesystem::path& folder);

// model/x.obj and model/x.mtl, whose map_Kd names C:\textures\x.png as the machine it was made
// on had it; the image lies in textures/X.PNG beside model/, all orange (255, 128, 0).
std::filesystem::path writeObjNamingWindowsPath(const std::filesystem::path& folder);
inline constexpr Rgb kOrange = {255, 128, 0};

// two.obj and two.mtl: a sphere without texture coordinates or normals, its upper half in
// material "sun" (yellow), its lower half in material "sea" (blue).
std::filesystem::path writeTwoMaterialSphere(const std::filesystem::path& folder);
inline constexpr float kSun[3] = {0.95f, 0.8f, 0.1f};
inline constexpr float kSea[3] = {0.1f, 0.3f, 0.9f};

// tower.stl: binary STL of a box 1 x 1 across and 4 high along +Z, as STL files are made.
std::filesystem::path writeZUpStl(const std::filesystem::path& folder);

// colours.ply: ASCII PLY of a square grid of `side` x `side` vertices, upright in a Z-up file,
// and the triangles between them: 2 (side - 1)^2, each with a red, a green and a blue corner
// (vertex colours), no material.
std::filesystem::path writeVertexColourPly(const std::filesystem::path& folder, int side);

// ---- files that nest deep, one of each kind the converter measures before importing

enum class Deep {
    GltfNodes,      // glTF nodes, each the only child of the one before
    GltfBrackets,   // a glTF file whose "extras" are arrays in arrays
    GltfCycle,      // glTF nodes whose last is the first one's parent
    GlbNodes,       // the nodes of GltfNodes in a binary glTF
    ColladaNodes,   // COLLADA <node> elements in each other
    FbxConnections, // ASCII FBX models, each connected to the one before as its parent
    FbxRecords,     // binary FBX records, each nested in the one before
    XFrames,        // DirectX text frames in each other
    XBinaryFrames,  // the same as binary DirectX tokens
    ThreeDsNodes,   // 3DS keyframer nodes, each naming the one before as its parent
    BlendObjects,   // Blender objects, each the parent of the next
};
struct DeepFile {
    Deep kind;
    const char* name; // the file's name, with the extension that tells its format
};
inline constexpr DeepFile kDeepFiles[] = {
    {Deep::GltfNodes, "nodes.gltf"},       {Deep::GltfBrackets, "brackets.gltf"},
    {Deep::GltfCycle, "cycle.gltf"},       {Deep::GlbNodes, "nodes.glb"},
    {Deep::ColladaNodes, "nodes.dae"},     {Deep::FbxConnections, "models.fbx"},
    {Deep::FbxRecords, "records.fbx"},     {Deep::XFrames, "frames.x"},
    {Deep::XBinaryFrames, "binary.x"},     {Deep::ThreeDsNodes, "nodes.3ds"},
    {Deep::BlendObjects, "objects.blend"},
};

// `file` nested `depth` deep (for GltfNodes, a triangle at the deepest node: a mesh that
// converts when the depth is allowed), written into `folder`.
std::filesystem::path writeDeepFile(const std::filesystem::path& folder, const DeepFile& file,
                                    int depth);

// The fuzzer of the nesting measure takes its first byte as the index of the file's name here
// (modulo 8), the rest as the file; writes each deep file a few levels deep in that form.
inline constexpr const char* kNestingFuzzNames[8] = {"m.gltf",  "m.glb", "m.fbx", "m.3ds",
                                                     "m.blend", "m.x",   "m.dae", "m.obj"};
void writeNestingSeeds(const std::filesystem::path& dir);

} // namespace quillmere::fixtures

#endif
