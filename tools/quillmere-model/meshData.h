// SPDX-License-Identifier: MIT
// The plain data a conversion hands from stage to stage: the scene's triangles joined into one
// mesh, each vertex knowing the material it was drawn with.
#ifndef QUILLMERE_TOOLS_MESH_DATA_H
#define QUILLMERE_TOOLS_MESH_DATA_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quillmere::tools {

// Every field is 4 bytes wide, so a vertex has no padding: welding compares vertices byte for
// byte, and two vertices of different materials stay apart.
struct Vertex {
    float p[3];
    float t[2];
    float n[3];
    float colour[4];        // RGBA 0 to 1; white where the mesh has no vertex colours
    std::uint32_t material; // the scene's material index
};

// What the meshes joined into the model use and carry, gathered while they are joined.
struct MeshContents {
    std::vector<std::size_t> trianglesPerMaterial; // by the scene's material index
    std::vector<bool> texcoordsPerMaterial;        // some mesh of the material has UVs
    std::vector<bool> vertexColoursPerMaterial;    // some mesh of the material has colours
    bool texcoords = false;                        // some mesh has a set of texture coordinates
    bool moreUvSets = false;                       // some mesh has more than one
    unsigned bones = 0;
};

struct Mesh {
    std::vector<Vertex> vertices;
    std::vector<std::uint32_t> indices; // three a triangle
    MeshContents contents;
};

} // namespace quillmere::tools

#endif
