// SPDX-License-Identifier: MIT
// A user's mesh of another format than the module's own, converted on the way to being shown:
// by the model tool, `quillmere-model convert --fit`, run as a program of its own beside the host.
// So the host links nothing of the converter (assimp and the rest are loaded only by the tool,
// only when a mesh needs converting); a signal stops a long conversion at once (the tool is
// stopped); a mesh that crashes the converter ends the tool, not the run, which says so; and the
// memory a conversion takes is given back when the tool ends.
#ifndef QUILLMERE_HOST_MESH_CONVERSION_H
#define QUILLMERE_HOST_MESH_CONVERSION_H

#include <filesystem>
#include <string>

namespace host {

struct MeshConversion {
    std::string mesh;              // the mesh, as the user named it
    std::filesystem::path folder;  // the host's own folder, where the model is written
    bool yUp = false, zUp = false; // passed on as --y-up or --z-up
    bool withTexture = true;       // false: --no-texture (the user gave a texture of their own)
};

struct ConvertedMesh {
    std::filesystem::path model;   // in the folder; empty when the conversion failed
    std::filesystem::path texture; // the texture the converter wrote beside it, or empty
    std::string line;              // what the conversion said, in one line (its failure, if so)
};

// Converts the mesh with the model tool found beside the running program. Its lines of progress
// go to standard error as they come. When a signal stops the run meanwhile (host::interruption),
// the tool is stopped and the conversion fails.
ConvertedMesh convertMesh(const MeshConversion& conversion);

} // namespace host

#endif
