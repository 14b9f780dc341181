// SPDX-License-Identifier: MIT
// Meshes of other formats than the module's own, made on the spot for the tests of their
// conversion (by quillmere-model, by the host's --model, on the page): a cube as OBJ with its
// MTL, as glTF and as GLB, and the images their materials name (PNG, BMP, TGA).
#ifndef QUILLMERE_TESTS_TOOLS_MESH_FIXTURES_H
#define QUILLMERE_TESTS_TOOLS_MESH_FIXTURES_H

#include "tests/assets/assetFixtures.h"

#include <cstdint>
#include <string>
#include <vector>

namespace quillmere::fixtures {

// The side of the textures below.
inline constexpr int kMeshTextureSide = 8;

// RGB rows, top first: green above, blue below; `colour` alone when it is given.
Bytes texturePixels(const std::vector<std::uint8_t>& colour = {});

// The texture's RGB rows as a 24-bit BMP (rows bottom first, BGR, as files usually are), an
// uncompressed 24-bit TGA (origin at the bottom left) and a truecolour PNG.
Bytes encodeBmp(const Bytes& rgb);
Bytes encodeTga(const Bytes& rgb);
Bytes encodeTexturePng(const Bytes& rgb);

// The cube as OBJ naming the material library `mtl`: texture coordinates from 0.2 to 0.8 across
// and `vLow` to `vHigh` up (OBJ's v grows upwards in the image), the last `otherFaces` faces in
// material "eyes", the others in "skin".
std::string cubeObj(const std::string& mtl, double vLow, double vHigh, int otherFaces = 0);

// The cube as glTF 2: its texture coordinates in the top half of the image as glTF counts
// (v = 0 at the top), its material "skin"'s base colour the image `imageJson` describes, which
// may name `embeddedImage`, kept in the buffer as view 3. The JSON holds "BUFFER_URI" where the
// buffer's URI goes.
struct Gltf {
    std::string json;
    Bytes buffer;
};
Gltf cubeGltf(const std::string& imageJson, const Bytes& embeddedImage);
// As one GLB file (the buffer its binary chunk), or as one glTF file with data URIs.
Bytes glb(Gltf gltf);
std::string gltfWithDataUris(Gltf gltf);

Bytes text(const std::string& s);

} // namespace quillmere::fixtures

#endif
