// SPDX-License-Identifier: MIT
// Reading a mesh file with assimp into one mesh: how deep the file nests is measured before any
// importer reads it (assimp walks node graphs by recursion, and a fixed stack, as on the page,
// has no room for a graph thousands of nodes deep), then the scene's triangles are joined with
// their node transforms, and the up axis the file's format is made with is named.
#ifndef QUILLMERE_TOOLS_MESH_IMPORT_H
#define QUILLMERE_TOOLS_MESH_IMPORT_H

#include "meshData.h"

#include <assimp/Importer.hpp>
#include <functional>
#include <optional>
#include <string>

struct aiScene;

namespace quillmere::tools {

// Reads `input` into `importer`: the scene, or a message for the user.
std::optional<std::string> importScene(const std::string& input, Assimp::Importer& importer,
                                       const std::function<void(const std::string&)>& progress,
                                       const aiScene*& scene);

// Every triangle of the scene's meshes in one mesh, with what they carry.
std::optional<std::string> joinMeshes(const std::string& input, const aiScene& scene, Mesh& mesh);

// The up axis of the scene as assimp hands it over, by its format's habit or its own word,
// and why.
struct UpHabit {
    char axis = 'Y'; // 'X', 'Y' or 'Z'
    int sign = 1;    // -1: up is the axis's negative direction
    std::string why; // "glTF files are Y-up"
};
UpHabit upHabitOf(const std::string& input, const aiScene& scene);

} // namespace quillmere::tools

#endif
