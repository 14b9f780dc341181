// SPDX-License-Identifier: MIT
// A small stand-in scene for the shell's and the host's tests: a cube as "demon"/"model" and a
// flat orange "demon"/"png", written into a folder that is laid over the module's resources,
// so the scene's shaders stay the real ones.
#ifndef QUILLMERE_TESTS_SCENE_FIXTURE_H
#define QUILLMERE_TESTS_SCENE_FIXTURE_H

#include "assets/modelUtil.h"
#include "support/assetFixtures.h"
#include "tools/modelwriter/modelWriter.h"

#include <GLES2/gl2.h>
#include <array>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <spng.h>
#include <string>
#include <vector>

namespace fixture {

// The cube's colour in its texture.
inline constexpr std::array<std::uint8_t, 3> kCubeColour = {230, 120, 30};
// The scene's clear colour (0.5, 0.4, 0.5) as 8-bit values, within rounding.
inline constexpr std::array<int, 3> kClearColour = {128, 102, 128};

inline bool isClearColour(const std::uint8_t* pixel) {
    for (int c = 0; c < 3; ++c) {
        if (std::abs(pixel[c] - kClearColour[c]) > 2) {
            return false;
        }
    }
    return true;
}

// A cube of half-size `half` with positions, texcoords and normals, wound counter-clockwise
// seen from outside.
inline bool writeCubeModel(const std::filesystem::path& file, float half = 160.0f) {
    std::vector<float> positions, texcoords, normals;
    std::vector<std::uint16_t> elements;
    const float axes[6][3][3] = {
        {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}},
        {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}}, {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}},
        {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}}, {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}},
    };
    const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (const auto& face : axes) {
        const auto base = static_cast<std::uint16_t>(positions.size() / 3);
        for (const auto& c : corners) {
            for (int k = 0; k < 3; ++k) {
                positions.push_back(half * (face[0][k] + c[0] * face[1][k] + c[1] * face[2][k]));
                normals.push_back(face[0][k]);
            }
            texcoords.push_back((c[0] + 1) / 2);
            texcoords.push_back((c[1] + 1) / 2);
        }
        for (int i : {0, 1, 2, 0, 2, 3}) {
            elements.push_back(static_cast<std::uint16_t>(base + i));
        }
    }
    demoModelRec model{};
    model.numVertices = static_cast<std::uint32_t>(positions.size() / 3);
    model.positions = reinterpret_cast<std::uint8_t*>(positions.data());
    model.positionType = GL_FLOAT;
    model.positionSize = 3;
    model.positionArraySize = static_cast<std::int32_t>(positions.size() * sizeof(float));
    model.texcoords = reinterpret_cast<std::uint8_t*>(texcoords.data());
    model.texcoordType = GL_FLOAT;
    model.texcoordSize = 2;
    model.texcoordArraySize = static_cast<std::int32_t>(texcoords.size() * sizeof(float));
    model.normals = reinterpret_cast<std::uint8_t*>(normals.data());
    model.normalType = GL_FLOAT;
    model.normalSize = 3;
    model.normalArraySize = static_cast<std::int32_t>(normals.size() * sizeof(float));
    model.elements = reinterpret_cast<std::uint8_t*>(elements.data());
    model.elementType = GL_UNSIGNED_SHORT;
    model.numElements = static_cast<std::uint32_t>(elements.size());
    model.elementArraySize = static_cast<std::int32_t>(elements.size() * sizeof(std::uint16_t));
    model.primType = GL_TRIANGLES;
    return quillmere::writeModelFile(file.string(), model);
}

inline bool writeSolidPng(const std::filesystem::path& file, std::array<std::uint8_t, 3> rgb) {
    quillmere::fixtures::PngImage image;
    image.width = 4;
    image.height = 4;
    image.colorType = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
    for (std::uint32_t i = 0; i < image.width * image.height; ++i) {
        image.pixels.insert(image.pixels.end(), {rgb[0], rgb[1], rgb[2], 255});
    }
    try {
        quillmere::fixtures::writeFile(file, quillmere::fixtures::encodePng(image));
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

// Writes demon.model and demon.png into `folder` (created if needed).
inline bool writeScene(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    return writeCubeModel(folder / "demon.model") &&
           writeSolidPng(folder / "demon.png", kCubeColour);
}

} // namespace fixture

#endif
