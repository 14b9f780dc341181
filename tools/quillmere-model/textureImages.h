// SPDX-License-Identifier: MIT
// The images materials name, read whatever their format and wherever they are: embedded in the
// mesh (GLB, FBX), in a data URI, or in a file found where users put it.
#ifndef QUILLMERE_TOOLS_TEXTURE_IMAGES_H
#define QUILLMERE_TOOLS_TEXTURE_IMAGES_H

#include "textureAtlas.h"

#include <filesystem>
#include <optional>
#include <string>

struct aiScene;

namespace quillmere::tools {

struct MaterialImage {
    enum Outcome { Read, Missing, Unreadable } outcome = Missing;
    Image image;
    std::string source; // how the notes name where it came from
    std::string key;    // the same for the same image, so that materials share its cell
    std::optional<std::filesystem::path> file; // the file it was read from, if any
    bool outsideMeshFolder = false;
    std::string error; // why it is Missing or Unreadable
};

// The image `reference` names, for a material of `scene` read from `meshFile`.
MaterialImage readMaterialImage(const aiScene& scene, const std::string& reference,
                                const std::filesystem::path& meshFile);

} // namespace quillmere::tools

#endif
