// SPDX-License-Identifier: MIT
#include "tools/quillmere-model/textureFit.h"

#include <algorithm>
#include <new>
#include <stb_image_resize.h>

namespace quillmere::tools {
namespace {

// The power of two nearest to `side` on a doubling scale: of 2^k <= side < 2^(k+1), the upper
// one when side / 2^k is at least sqrt(2) (side^2 >= 2^(2k+1)), computed in integers.
std::uint32_t nearestPowerOfTwo(std::uint32_t side) {
    std::uint32_t lower = 1;
    while (lower <= side / 2) {
        lower *= 2;
    }
    const std::uint64_t squared = std::uint64_t(side) * side;
    return squared >= 2 * std::uint64_t(lower) * lower && lower < (1u << 31) ? lower * 2 : lower;
}

std::uint32_t largestPowerOfTwoUpTo(std::uint32_t limit) {
    std::uint32_t p = 1;
    while (p <= limit / 2) {
        p *= 2;
    }
    return p;
}

} // namespace

TextureSides fittedSides(std::uint32_t width, std::uint32_t height, std::uint32_t maxSide) {
    const std::uint32_t most = largestPowerOfTwoUpTo(std::max<std::uint32_t>(maxSide, 1));
    auto fit = [most](std::uint32_t side) {
        return std::min(nearestPowerOfTwo(std::max<std::uint32_t>(side, 1)), most);
    };
    return {fit(width), fit(height)};
}

demon::Texture resampled(TextureView image, TextureSides sides, bool tiling) {
    demon::Texture out;
    out.width = sides.width;
    out.height = sides.height;
    if (image.width == sides.width && image.height == sides.height) {
        out.rgba.assign(image.rgba, image.rgba + std::size_t(image.width) * image.height * 4);
        return out;
    }
    out.rgba.resize(std::size_t(sides.width) * sides.height * 4);
    // The fourth byte is a plain channel: the module draws without blending, and weighting the
    // colours by it would blacken what an image leaves transparent.
    if (!stbir_resize_uint8_srgb_edgemode(image.rgba, int(image.width), int(image.height), 0,
                                          out.rgba.data(), int(sides.width), int(sides.height), 0,
                                          4, STBIR_ALPHA_CHANNEL_NONE, 0,
                                          tiling ? STBIR_EDGE_WRAP : STBIR_EDGE_CLAMP)) {
        throw std::bad_alloc(); // its only failure: no memory for its buffers
    }
    return out;
}

} // namespace quillmere::tools
