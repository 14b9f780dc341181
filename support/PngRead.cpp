// SPDX-License-Identifier: MIT
#include "support/PngRead.h"

#include <fstream>
#include <iterator>
#include <memory>
#include <spng.h>

namespace testsupport {

// Decodes a PNG file into 8-bit RGBA through libspng, whatever the file's own colour type. A file
// that can't be read or decoded gives a default-constructed image.
RgbaImage readPng(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)> ctx(spng_ctx_new(0), spng_ctx_free);
    spng_ihdr ihdr{};
    RgbaImage image;
    if (!ctx || spng_set_png_buffer(ctx.get(), bytes.data(), bytes.size()) != 0 ||
        spng_get_ihdr(ctx.get(), &ihdr) != 0) {
        return image;
    }
    // Widening the width first keeps the product from wrapping at 32 bits.
    std::vector<std::uint8_t> rgba(std::size_t{ihdr.width} * ihdr.height * 4);
    if (spng_decode_image(ctx.get(), rgba.data(), rgba.size(), SPNG_FMT_RGBA8, 0) == 0) {
        image = {ihdr.width, ihdr.height, std::move(rgba)};
    }
    return image;
}

} // namespace testsupport
