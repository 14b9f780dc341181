// SPDX-License-Identifier: MIT
// Finding the image a material names where users' files put it. Meshes name their textures as
// the machine they were made on had them: absolute paths of another machine, Windows paths,
// names in another letter case, images moved into a "textures" folder beside the mesh's own.
#ifndef QUILLMERE_TOOLS_TEXTURE_SEARCH_H
#define QUILLMERE_TOOLS_TEXTURE_SEARCH_H

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quillmere::tools {

struct TextureSearch {
    std::optional<std::filesystem::path> file; // the image file taken
    bool outsideMeshFolder = false;            // it lies outside the mesh's folder and subfolders
    // When nothing was taken: a path the reference names that exists but is no regular file.
    std::optional<std::filesystem::path> notRegular;
};

// The folders searched: the reference as written (absolute, or from the mesh's folder); then
// its file name, in any letter case, in the mesh's folder, its subfolders, and the subfolders
// of its parent folder, nearest first. The walk is bounded, so a mesh in a large folder tree
// costs a few thousand directory entries at most.
TextureSearch findTextureFile(const std::string& reference,
                              const std::filesystem::path& meshFolder);

// The bytes of a "data:" URI reference (base64 or percent-encoded), or nothing when the
// reference is no data URI or cannot be decoded.
std::optional<std::vector<std::uint8_t>> dataUriBytes(const std::string& reference);

// The folder a path lies in as users read it: "." for a file named without one.
std::filesystem::path folderOf(const std::filesystem::path& file);

} // namespace quillmere::tools

#endif
