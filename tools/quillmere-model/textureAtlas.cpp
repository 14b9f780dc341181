// SPDX-License-Identifier: MIT
#include "textureAtlas.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stb_rect_pack.h>

namespace quillmere::tools {
namespace {

// Lays image cells out in one power-of-two texture and fills the texels. layOutAtlas gives a lone
// request the whole texture; otherwise it tries packAtScale at falling scales, which pads the
// cells, walks the candidate sizes and returns the first that packs. The places it returns leave
// out the gutter, and placeImage later writes into that gutter, so both must use the same kGutter.
// tiled works apart from the layout: it builds a repeated image that can then be placed.
struct Size {
    std::uint32_t width, height;
};

// Every texture size the atlas may have, smallest first, squarer first among equals.
std::vector<Size> atlasSizes() {
    std::vector<Size> sizes;
    for (std::uint32_t w = 1; w <= kMaxTextureSide; w *= 2) {
        for (std::uint32_t h = 1; h <= kMaxTextureSide; h *= 2) {
            sizes.push_back({w, h});
        }
    }
    // The sort is stable, so sizes equal in area and longer side keep the order of the loops: 2x2
    // comes before 1x4, and 1x4 before 4x1.
    std::stable_sort(sizes.begin(), sizes.end(), [](Size a, Size b) {
        const auto areaA = std::uint64_t(a.width) * a.height;
        const auto areaB = std::uint64_t(b.width) * b.height;
        if (areaA != areaB) {
            return areaA < areaB;
        }
        return std::max(a.width, a.height) < std::max(b.width, b.height);
    });
    return sizes;
}

// The cells packed into width x height, or nothing when they do not all fit.
std::optional<std::vector<stbrp_rect>> pack(std::vector<stbrp_rect> rects, Size size) {
    // One node per texel of width lets stb_rect_pack place at full precision; with fewer it may
    // round widths up and miss a fit.
    std::vector<stbrp_node> nodes(size.width);
    stbrp_context context;
    stbrp_init_target(&context, int(size.width), int(size.height), nodes.data(), int(nodes.size()));
    if (!stbrp_pack_rects(&context, rects.data(), int(rects.size()))) {
        return std::nullopt;
    }
    // The packer makes no promise about the order it leaves, while the layout's cells must match
    // the requests by index. The id set in padded restores that order.
    std::sort(rects.begin(), rects.end(),
              [](const stbrp_rect& a, const stbrp_rect& b) { return a.id < b.id; });
    return rects;
}

// The requests at `scale` (the shrinking ones), each with its gutter on every side.
std::vector<stbrp_rect> padded(const std::vector<CellRequest>& requests, double scale) {
    std::vector<stbrp_rect> rects;
    for (std::size_t i = 0; i < requests.size(); ++i) {
        const CellRequest& r = requests[i];
        const double s = r.shrinks ? scale : 1.0;
        stbrp_rect rect{};
        rect.id = int(i);
        // At least one texel is kept however small the scale. A shrinking cell 100 wide at scale
        // 0.8 becomes 80, and 88 with its gutters.
        rect.w = std::max(1, int(std::lround(r.width * s))) + int(2 * kGutter);
        rect.h = std::max(1, int(std::lround(r.height * s))) + int(2 * kGutter);
        rects.push_back(rect);
    }
    return rects;
}

// Two cells of 100x100 become 108x108 with gutters, 23328 texels in all. Sizes of 16384 texels are
// passed over by area, and 128x256 is the first of 32768 that is wide and tall enough, so it is
// packed first.
std::optional<AtlasLayout> packAtScale(const std::vector<CellRequest>& requests, double scale) {
    const std::vector<stbrp_rect> rects = padded(requests, scale);
    std::uint64_t area = 0;
    std::uint32_t widest = 0, tallest = 0;
    for (const stbrp_rect& r : rects) {
        area += std::uint64_t(r.w) * std::uint64_t(r.h);
        widest = std::max(widest, std::uint32_t(r.w));
        tallest = std::max(tallest, std::uint32_t(r.h));
    }
    for (Size size : atlasSizes()) {
        // These cheap tests only rule sizes out; a size that passes them can still fail in pack,
        // and the loop then goes on to the next.
        if (std::uint64_t(size.width) * size.height < area || size.width < widest ||
            size.height < tallest) {
            continue;
        }
        if (std::optional<std::vector<stbrp_rect>> packed = pack(rects, size)) {
            AtlasLayout layout{size.width, size.height, {}};
            for (const stbrp_rect& r : *packed) {
                // The packed rectangle includes the gutter, so the place moves in by kGutter and
                // loses two of them: a rectangle at 0, 0 of 108x108 gives a cell at 4, 4 of
                // 100x100.
                layout.cells.push_back({std::uint32_t(r.x) + kGutter, std::uint32_t(r.y) + kGutter,
                                        std::uint32_t(r.w) - 2 * kGutter,
                                        std::uint32_t(r.h) - 2 * kGutter});
            }
            return layout;
        }
    }
    return std::nullopt;
}

// The coordinates must lie inside the image. The pointer holds only until the image's rgba is
// resized.
const std::uint8_t* texel(const Image& image, std::uint32_t x, std::uint32_t y) {
    return &image.rgba[(std::size_t(y) * image.width + x) * 4];
}

} // namespace

std::optional<AtlasLayout> layOutAtlas(const std::vector<CellRequest>& requests) {
    // A request of 600x768 gets a texture of 512x1024, whether or not it is marked as shrinking,
    // so its image must be resampled to the place's size.
    if (requests.size() == 1) {
        // One look fills the whole texture, fitted to power-of-two sides; it needs no gutter.
        const TextureSides sides = fittedSides(requests[0].width, requests[0].height);
        return AtlasLayout{sides.width, sides.height, {{0, 0, sides.width, sides.height}}};
    }
    // Each try shrinks by a fifth from the last, so the result is the first scale that fits, not
    // the largest possible one.
    for (double scale = 1.0; scale > 1e-4; scale *= 0.8) {
        if (std::optional<AtlasLayout> layout = packAtScale(requests, scale)) {
            return layout;
        }
    }
    return std::nullopt;
}

Image tiled(const Image& tile, const Tiling& tiling) {
    Image out{tile.width * std::uint32_t(tiling.count[0]),
              tile.height * std::uint32_t(tiling.count[1]),
              {}};
    // Whether tile `index` of a direction (counted from the cell's first) is mirrored.
    const auto mirrored = [&](int axis, std::uint32_t index) {
        // The remainder is compared with 0, not 1, because an odd negative number gives -1 in C++.
        // With first -1 and count 3 the tiles are -1, 0 and 1: mirrored, plain, mirrored.
        return tiling.mirror[axis] && (tiling.first[axis] + int(index)) % 2 != 0;
    };
    out.rgba.resize(std::size_t(out.width) * out.height * 4);
    for (std::uint32_t y = 0; y < out.height; ++y) {
        const std::uint32_t ty = y / tile.height;
        std::uint32_t sy = y % tile.height;
        if (mirrored(1, ty)) {
            sy = tile.height - 1 - sy;
        }
        for (std::uint32_t x = 0; x < out.width; ++x) {
            const std::uint32_t tx = x / tile.width;
            std::uint32_t sx = x % tile.width;
            if (mirrored(0, tx)) {
                sx = tile.width - 1 - sx;
            }
            std::memcpy(&out.rgba[(std::size_t(y) * out.width + x) * 4], texel(tile, sx, sy), 4);
        }
    }
    return out;
}

// The atlas must already have its texels, and the image at least one texel a side, or the clamp's
// bounds would cross.
void placeImage(Image& atlas, const CellPlace& place, const Image& image) {
    const auto clampTo = [](long v, long lo, long hi) {
        return std::uint32_t(std::clamp(v, lo, hi));
    };
    // Signed arithmetic lets the gutter left of or above the cell give negative offsets, which
    // would wrap round in unsigned numbers.
    const long gutter = long(kGutter);
    const long top = std::max(0L, long(place.y) - gutter);
    const long bottom = std::min(long(atlas.height), long(place.y + place.height) + gutter);
    const long left = std::max(0L, long(place.x) - gutter);
    const long right = std::min(long(atlas.width), long(place.x + place.width) + gutter);
    for (long y = top; y < bottom; ++y) {
        const std::uint32_t sy = clampTo(y - long(place.y), 0, long(image.height) - 1);
        for (long x = left; x < right; ++x) {
            // For a cell at x 4, 100 wide, columns 0 to 3 read image column 0 and columns 104 to
            // 107 read column 99. Gutter corners repeat the corner texel.
            const std::uint32_t sx = clampTo(x - long(place.x), 0, long(image.width) - 1);
            std::memcpy(&atlas.rgba[(std::size_t(y) * atlas.width + std::size_t(x)) * 4],
                        texel(image, sx, sy), 4);
        }
    }
}

} // namespace quillmere::tools
