// SPDX-License-Identifier: MIT
// Textures that every OpenGL ES 2.0 device mipmaps, a browser's WebGL among them: sides that are
// powers of two, no larger than a limit. An image of other sides is resampled to the nearest such
// sides, nearest on a doubling scale (768 becomes 1024, 600 becomes 512), with stb_image_resize,
// which weighs the colours as light (sRGB) rather than as their stored numbers.
#ifndef QUILLMERE_TOOLS_TEXTURE_FIT_H
#define QUILLMERE_TOOLS_TEXTURE_FIT_H

#include "tools/demon/demon.h"

#include <cstdint>

namespace quillmere::tools {

// The largest side of a texture the converter writes.
inline constexpr std::uint32_t kMaxTextureSide = 2048;

struct TextureSides {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const TextureSides&) const = default;
};

// The sides an image of `width` x `height` (each at least 1) is fitted to: each the power of two
// nearest to it, at most the largest power of two not above `maxSide` (at least 1).
TextureSides fittedSides(std::uint32_t width, std::uint32_t height,
                         std::uint32_t maxSide = kMaxTextureSide);

// RGBA rows, top row first, held elsewhere.
struct TextureView {
    const std::uint8_t* rgba = nullptr;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// `image` resampled to `sides`; the image as it is when it has them. An empty texture when the
// resampling cannot be done (no memory for it).
demon::Texture resampleTexture(TextureView image, TextureSides sides);

} // namespace quillmere::tools

#endif
