// SPDX-License-Identifier: MIT
// Textures that every OpenGL ES 2.0 device mipmaps, a browser's WebGL among them: sides that are
// powers of two, no larger than a limit. The converter gives a mesh's lone image these sides,
// and the page gives a dropped image the same: each side the power of two nearest to it on a
// doubling scale (768 becomes 1024, 600 becomes 512), at most the limit, resampled with
// stb_image_resize, which weighs the colours as light (sRGB) rather than as their stored numbers.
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

// The sides an image of `width` x `height` (each at least 1) is given: each the power of two
// nearest to it, at most the largest power of two not above `maxSide` (at least 1). Each side
// is fitted alone: a texture's texels need not be square, and a long image keeps its short
// side's detail.
TextureSides fittedSides(std::uint32_t width, std::uint32_t height,
                         std::uint32_t maxSide = kMaxTextureSide);

// RGBA rows, top row first, held elsewhere.
struct TextureView {
    const std::uint8_t* rgba = nullptr;
    std::uint32_t width = 0;
    std::uint32_t height = 0;

    TextureView(const std::uint8_t* pixels, std::uint32_t w, std::uint32_t h)
        : rgba(pixels), width(w), height(h) {}
    TextureView(const demon::Texture& image) // NOLINT(google-explicit-constructor): a view of it
        : rgba(image.rgba.data()), width(image.width), height(image.height) {}
};

// `image` resampled to `sides` (the image as it is when it has them), alpha as a plain channel;
// `tiling` keeps the edges seamless for an image that repeats. Throws std::bad_alloc when there
// is no memory for the work.
demon::Texture resampled(TextureView image, TextureSides sides, bool tiling = false);

} // namespace quillmere::tools

#endif
