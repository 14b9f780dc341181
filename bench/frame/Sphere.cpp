// SPDX-License-Identifier: MIT
#include "Sphere.h"

#include "tools/modelwriter/modelWriter.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace bench {

// Builds a latitude-longitude grid around the z axis and hands it to writeModelFile as one indexed
// triangle list. The requested count only sets the grid's resolution, so the result is the count
// really written: 1000 gives 19 stacks, 25 slices and 950 triangles. Vertices are laid out row by
// row, and the index loop relies on that order.
std::uint32_t writeSphere(const std::string& path, std::uint32_t triangles) {
    // stacks x slices quads of two triangles each, slices = 4/3 stacks; (stacks + 1) x
    // (slices + 1) vertices stay within 16-bit indices up to about 120,000 triangles.
    const auto stacks = std::max<std::uint32_t>(
        2, static_cast<std::uint32_t>(std::lround(std::sqrt(triangles * 3.0 / 8.0))));
    // Adding 1 before dividing rounds 4/3 of stacks to the nearest integer. With both minimums, a
    // request for 0 still yields 2 x 3 quads, 12 triangles.
    const auto slices = std::max<std::uint32_t>(3, (stacks * 4 + 1) / 3);
    constexpr float kRadius = 120;
    std::vector<float> positions;
    std::vector<float> normals;
    std::vector<float> texcoords;
    for (std::uint32_t i = 0; i <= stacks; ++i) {
        const double theta = std::numbers::pi * i / stacks;
        // The last column repeats the first one's place on the sphere, because the seam needs u =
        // 0 on one side and u = 1 on the other.
        for (std::uint32_t j = 0; j <= slices; ++j) {
            const double phi = 2 * std::numbers::pi * j / slices;
            const float n[3] = {static_cast<float>(std::sin(theta) * std::cos(phi)),
                                static_cast<float>(std::sin(theta) * std::sin(phi)),
                                static_cast<float>(std::cos(theta))};
            for (float c : n) {
                normals.push_back(c);
                positions.push_back(kRadius * c);
            }
            texcoords.push_back(static_cast<float>(j) / static_cast<float>(slices));
            texcoords.push_back(static_cast<float>(i) / static_cast<float>(stacks));
        }
    }
    std::vector<std::uint16_t> indices;
    for (std::uint32_t i = 0; i < stacks; ++i) {
        for (std::uint32_t j = 0; j < slices; ++j) {
            const auto a = static_cast<std::uint16_t>(i * (slices + 1) + j);
            // One row down is slices + 1 vertices on, counting the seam column. With 25 slices the
            // first quad has a = 0 and b = 26, giving triangles 0, 26, 1 and 1, 26, 27.
            const auto b = static_cast<std::uint16_t>(a + slices + 1);
            // Counter-clockwise seen from outside.
            for (std::uint16_t index :
                 {a, b, static_cast<std::uint16_t>(a + 1), static_cast<std::uint16_t>(a + 1), b,
                  static_cast<std::uint16_t>(b + 1)}) {
                indices.push_back(index);
            }
        }
    }

    demoModelRec model{};
    model.numVertices = static_cast<std::uint32_t>(positions.size() / 3);
    // The record points into the local vectors, so they must not grow or go away before
    // writeModelFile returns.
    model.positions = reinterpret_cast<std::uint8_t*>(positions.data());
    model.positionType = quillmere::modelformat::kGLFloat;
    model.positionSize = 3;
    // Array sizes are in bytes, unlike the vertex and element counts.
    model.positionArraySize = static_cast<std::int32_t>(positions.size() * sizeof(float));
    model.normals = reinterpret_cast<std::uint8_t*>(normals.data());
    model.normalType = quillmere::modelformat::kGLFloat;
    model.normalSize = 3;
    model.normalArraySize = static_cast<std::int32_t>(normals.size() * sizeof(float));
    model.texcoords = reinterpret_cast<std::uint8_t*>(texcoords.data());
    model.texcoordType = quillmere::modelformat::kGLFloat;
    model.texcoordSize = 2;
    model.texcoordArraySize = static_cast<std::int32_t>(texcoords.size() * sizeof(float));
    model.elements = reinterpret_cast<std::uint8_t*>(indices.data());
    model.elementType = quillmere::modelformat::kGLUnsignedShort;
    model.numElements = static_cast<std::uint32_t>(indices.size());
    model.elementArraySize = static_cast<std::int32_t>(indices.size() * sizeof(std::uint16_t));
    model.primType = quillmere::modelformat::kGLTriangles;
    return quillmere::writeModelFile(path, model) ? model.numElements / 3 : 0;
}

} // namespace bench
