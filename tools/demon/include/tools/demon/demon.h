// SPDX-License-Identifier: MIT
// The default character: a horned demon built from our own code alone, the same bytes on every
// run and machine. Model space is Z-up with the figure facing -Y, about 390 units tall and
// centred on the origin so that it stays in view while the scene turns it about the origin.
#ifndef QUILLMERE_TOOLS_DEMON_H
#define QUILLMERE_TOOLS_DEMON_H

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace quillmere::demon {

// One indexed triangle mesh: 3 floats of position, 2 of texture coordinate and 3 of normal per
// vertex; triangles wind counter-clockwise seen from outside.
struct Mesh {
    std::vector<float> positions;
    std::vector<float> texcoords;
    std::vector<float> normals;
    std::vector<uint16_t> indices;

    size_t vertexCount() const { return positions.size() / 3; }
    size_t triangleCount() const { return indices.size() / 3; }
};

// Tightly packed RGBA rows, the top row first (texture coordinate t = 0).
struct Texture {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgba;
};

inline constexpr uint32_t kTextureSize = 1024;

Mesh buildMesh();
Texture paintTexture();

// The encoded files, byte for byte what writeFiles puts on disk.
std::vector<uint8_t> encodeModel(const Mesh& mesh);
// `software`, when given, is named in the file as the software that made it (a tEXt chunk).
std::vector<uint8_t> encodePng(const Texture& texture, const std::string& software = {});

// Writes "demon.model" and "demon.png" into the folder (created when missing). Each file is
// written beside its final name and renamed into place, so a failure leaves no partial file.
// Returns false with a message in `error` on failure.
bool writeFiles(const std::filesystem::path& folder, std::string& error);

} // namespace quillmere::demon

#endif
