// SPDX-License-Identifier: MIT
// The texture a converted mesh brings along: the diffuse texture of the material most of its
// triangles use, from a file beside the mesh or embedded in it, decoded whatever its format
// and encoded as the PNG the module reads.
#ifndef QUILLMERE_TOOLS_MESH_TEXTURE_H
#define QUILLMERE_TOOLS_MESH_TEXTURE_H

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

struct aiScene;

namespace quillmere::tools {

// What the meshes joined into the model use and carry, gathered while they are joined.
struct MeshContents {
    std::vector<std::size_t> trianglesPerMaterial; // by the scene's material index
    bool vertexColours = false;
    bool texcoords = false;  // some mesh has a set of texture coordinates
    bool moreUvSets = false; // some mesh has more than one
    unsigned bones = 0;
};

struct MeshTexture {
    std::optional<std::vector<std::uint8_t>> png; // the file to write; none: nothing to write
    std::vector<std::string> notes;               // what was taken, and what was dropped
    std::vector<std::string> warnings;
};

// Chooses, reads and encodes the texture of `scene` (read from `meshFile`) that the model
// written beside it as `texturePath` shows with. Every problem with the texture is a warning:
// the model is made all the same.
MeshTexture takeTexture(const aiScene& scene, const MeshContents& contents,
                        const std::filesystem::path& meshFile,
                        const std::filesystem::path& texturePath);

} // namespace quillmere::tools

#endif
