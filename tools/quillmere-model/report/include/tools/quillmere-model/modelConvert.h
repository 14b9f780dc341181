// SPDX-License-Identifier: MIT
// Turns a mesh of any format assimp reads into a model file: one mesh of 16-bit indices, with
// positions, texture coordinates and normals as floats, its vertices ordered for the GPU; and
// one texture beside it, a PNG of power-of-two sides that holds every material's look (its
// image, repeated as its texture coordinates repeat it, or its colour shaded by the normals).
//
// Texture coordinates follow the model's convention, the renderer's: t = 0 is the image's top
// row (the module loads textures unflipped). assimp hands every format's coordinates over with
// v = 0 at the image's bottom row, whatever the format stores, so t = 1 - v; the texture is
// written as its image stands, and the image a mesh came with paints the model unchanged.
//
// The entry takes plain options and gives back what was done; files are read and written only
// by it (the mesh, its images, the model and the texture), so the same conversion runs in the
// model tool, in the host and in a browser's WebAssembly.
#ifndef QUILLMERE_TOOLS_MODEL_CONVERT_H
#define QUILLMERE_TOOLS_MODEL_CONVERT_H

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace quillmere::tools {

enum class UpAxis { Keep, Y, Z };

struct ConvertOptions {
    std::string input;
    std::string output;
    bool flipV = false;
    double scale = 1.0;
    bool center = false;
    // The input's up axis: Y turns a Y-up mesh (facing +Z) Z-up (facing -Y), as the scene
    // expects; Z leaves it as it is; Keep leaves it too, except that --fit then takes the axis
    // the file's format is made with (glTF, COLLADA, 3DS, OBJ: Y; FBX: as the file says; STL,
    // PLY, Blender: Z).
    UpAxis up = UpAxis::Keep;
    // Turn the mesh Z-up (from its format's up axis unless told), centre it and scale it to the
    // default character's size, so it stays whole in view while the scene turns it.
    bool fit = false;
    // Reduce a mesh of too many vertices until it fits 16-bit indices.
    bool simplify = false;
    // Leave the mesh's texture out: write the model alone (and remove the texture an earlier
    // conversion wrote beside it).
    bool noTexture = false;
};

// Where the texture of the model `output` goes: beside it, named as it is with ".png" for its
// extension. The host looks for it there.
std::filesystem::path texturePathFor(const std::filesystem::path& output);

// The most vertices a model of 16-bit indices may have (65535 is left free).
inline constexpr unsigned kMaxVertices = 65534;
// The radius about its centre that --fit gives a mesh: the default character's.
inline constexpr double kFitRadius = 195.0;

struct ConvertResult {
    bool ok = false;
    std::string message; // the summary on success, the error otherwise
    // On success: the up axis taken, what --simplify did, what was made of the mesh's
    // materials and what was left out, a line each; and what the user should know about the
    // result (an image that could not be found or read, one taken from outside the mesh's
    // folder).
    std::vector<std::string> notes;
    std::vector<std::string> warnings;
    // The same in a few words, for a one-line report: the texture written ("cube.png (8 x 8)
    // from skin.bmp, ..."; empty when none), and what no model holds, each once.
    std::string texture;
    std::vector<std::string> dropped;
};

// `progress` receives lines for the user while the work takes longer than a second.
ConvertResult convertModel(const ConvertOptions& options,
                           const std::function<void(const std::string&)>& progress = {});

} // namespace quillmere::tools

#endif
