// SPDX-License-Identifier: MIT
// Reading back the PNG files the programs under test write.
#ifndef QUILLMERE_TESTS_SUPPORT_PNG_READ_H
#define QUILLMERE_TESTS_SUPPORT_PNG_READ_H

#include <cstdint>
#include <filesystem>
#include <vector>

namespace testsupport {

struct RgbaImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba; // rows top first, 4 bytes a pixel

    bool empty() const { return rgba.empty(); }
    const std::uint8_t* at(std::uint32_t x, std::uint32_t y) const {
        return &rgba[(std::size_t{y} * width + x) * 4];
    }
};

// The file decoded to RGBA8, or an empty image when it is no PNG that can be read.
RgbaImage readPng(const std::filesystem::path& file);

} // namespace testsupport

#endif
