// SPDX-License-Identifier: MIT
// The texture a converted mesh brings along. The module samples one texture, clamped to its
// edge, so every material's look goes into one atlas: each material's diffuse image (tiled as
// often as its texture coordinates repeat it), or, for a material without one, its colour
// shaded by the mesh's normals in light from a fixed direction, or its vertex colours. The
// texture coordinates are moved into each material's cell.
#ifndef QUILLMERE_TOOLS_MESH_TEXTURE_H
#define QUILLMERE_TOOLS_MESH_TEXTURE_H

#include "meshData.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

struct aiScene;

namespace quillmere::tools {

struct MeshTexture {
    std::optional<std::vector<std::uint8_t>> png; // the file to write; none: nothing to write
    // The texture the model needs is at the texture's path already: the mesh's own image, which
    // it shows as it is.
    bool besideAlready = false;
    std::vector<std::filesystem::path> sources; // the image files the looks were read from
    std::string summary;                        // which texture it took, in a few words
    std::vector<std::string> notes;             // what was taken, and how
    std::vector<std::string> dropped;           // what no model holds, each once
    std::vector<std::string> warnings;
};

// Paints `mesh` (joined from `scene`, read from `meshFile`): builds the texture written as
// `texturePath` and moves the mesh's texture coordinates into it. Vertices of materials whose
// vertex colours are baked are unshared, one patch of texels a triangle, while the mesh stays
// within `maxVertices`. Every problem with an image is a warning: the material
// shows its colour instead.
MeshTexture paintMesh(const aiScene& scene, Mesh& mesh, const std::filesystem::path& meshFile,
                      const std::filesystem::path& texturePath, std::size_t maxVertices);

// Whether `png` is a texture that this tool wrote (it carries the tool's name as its software).
bool isConvertedTexture(const std::vector<std::uint8_t>& png);

// The software the written textures name.
inline constexpr const char* kTextureSoftware = "quillmere-model convert";

} // namespace quillmere::tools

#endif
