// SPDX-License-Identifier: MIT
// One texture for many looks: rectangles (cells) laid out in a texture whose sides are powers
// of two of at most kMaxTextureSide texels (textureFit.h), which GL ES 2.0 mipmaps on every
// device and WebGL 1 takes; and the pixel work that fills them (tiling, edge gutters).
#ifndef QUILLMERE_TOOLS_TEXTURE_ATLAS_H
#define QUILLMERE_TOOLS_TEXTURE_ATLAS_H

#include "tools/demon/demon.h"
#include "tools/quillmere-model/textureFit.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace quillmere::tools {

using Image = demon::Texture; // RGBA rows, top row first

// Texels of each cell's edge repeated around it, so that filtering and the first mipmaps at a
// cell's edge read the cell's own colours, not its neighbour's.
inline constexpr std::uint32_t kGutter = 4;

struct CellRequest {
    std::uint32_t width = 1, height = 1;
    bool shrinks = false; // an image, which may be made smaller when the cells do not fit
};

struct CellPlace {
    std::uint32_t x = 0, y = 0, width = 0, height = 0; // the cell inside its gutter
};

struct AtlasLayout {
    std::uint32_t width = 0, height = 0;
    std::vector<CellPlace> cells; // in the order of the requests
};

// The smallest texture of power-of-two sides that holds every cell, each with a gutter, the
// images shrunk alike as far as needed; nothing when even the unshrinking cells do not fit.
// One cell alone fills the texture, of the sides fittedSides gives it.
std::optional<AtlasLayout> layOutAtlas(const std::vector<CellRequest>& requests);

// How a cell repeats its image: `count` tiles a direction, the first of them tile number
// `first` of the texture's plane; with `mirror`, the odd-numbered tiles are mirror images.
struct Tiling {
    int first[2] = {0, 0};
    int count[2] = {1, 1};
    bool mirror[2] = {false, false};
};

// `tile` repeated as `tiling` says.
Image tiled(const Image& tile, const Tiling& tiling);

// Copies `image` into `atlas` at `place` (the same size), then repeats its edge texels into
// the gutter around it.
void placeImage(Image& atlas, const CellPlace& place, const Image& image);

} // namespace quillmere::tools

#endif
