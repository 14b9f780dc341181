// SPDX-License-Identifier: MIT
// The default character: made the same every time, loadable, closed and facing outwards, and
// placed so that the scene's turning never takes any of it out of view.
#include "tools/demon/demon.h"

#include "assets/imageUtil.h"
#include "assets/modelUtil.h"
#include "support/ProgramRun.h"
#include "support/assetFixtures.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>

namespace {

using namespace quillmere;
using ModelPtr = std::unique_ptr<demoModelRec, decltype(&mdlDestroyModel)>;

// The build made the module's copy of the character in a process of its own; a second run of
// the generator, in another process with its own address layout, writes the same bytes.
TEST(Demon, SameBytesOnEveryRun) {
    fixtures::ScratchDir dir;
    const testsupport::ProgramRun run =
        testsupport::runProgram(QUILLMERE_DEMON_GENERATOR, {dir.path().string()});
    ASSERT_EQ(run.status, 0) << run.out;
    for (const char* name : {"demon.model", "demon.png"}) {
        const fixtures::Bytes again = fixtures::readFile(dir.path() / name);
        const fixtures::Bytes built =
            fixtures::readFile(std::filesystem::path(QUILLMERE_MODULE_RESOURCES) / name);
        const auto [a, b] = std::mismatch(again.begin(), again.end(), built.begin(), built.end());
        EXPECT_TRUE(a == again.end() && b == built.end())
            << name << ": " << again.size() << " and " << built.size()
            << " bytes, first different at byte " << (a - again.begin());
    }
}

TEST(Demon, WrittenFilesLoadAsAClosedOutwardMeshWithinTheLimits) {
    fixtures::ScratchDir dir;
    std::string error;
    ASSERT_TRUE(demon::writeFiles(dir.path() / "out", error)) << error;
    demon::Mesh mesh = demon::buildMesh();
    EXPECT_EQ(fixtures::readFile(dir.path() / "out" / "demon.model"), demon::encodeModel(mesh));

    ModelPtr m(mdlLoadModel((dir.path() / "out" / "demon.model").c_str()), &mdlDestroyModel);
    ASSERT_NE(m, nullptr);
    EXPECT_LE(m->numVertices, 65534u);
    EXPECT_GE(m->numElements / 3, 5000u);
    EXPECT_LE(m->numElements / 3, 40000u);
    EXPECT_EQ(m->numElements % 3, 0u);
    EXPECT_EQ(m->elementType, 0x1403u); // GL_UNSIGNED_SHORT
    for (uint32_t type : {m->positionType, m->texcoordType, m->normalType})
        EXPECT_EQ(type, 0x1406u); // GL_FLOAT
    EXPECT_EQ(m->positionSize, 3u);
    EXPECT_EQ(m->texcoordSize, 2u);
    EXPECT_EQ(m->normalSize, 3u);

    const auto* p = reinterpret_cast<const float*>(m->positions);
    const auto* t = reinterpret_cast<const float*>(m->texcoords);
    const auto* n = reinterpret_cast<const float*>(m->normals);
    const auto* idx = reinterpret_cast<const uint16_t*>(m->elements);
    double volume = 0;
    for (uint32_t i = 0; i < m->numElements; i += 3) {
        ASSERT_LT(idx[i], m->numVertices);
        ASSERT_LT(idx[i + 1], m->numVertices);
        ASSERT_LT(idx[i + 2], m->numVertices);
        const float *a = p + 3 * idx[i], *b = p + 3 * idx[i + 1], *c = p + 3 * idx[i + 2];
        volume += a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) +
                  a[2] * (b[0] * c[1] - b[1] * c[0]);
    }
    EXPECT_GT(volume / 6, 0.0) << "triangles must wind counter-clockwise seen from outside";
    for (uint32_t v = 0; v < m->numVertices; ++v) {
        double len = std::sqrt(n[3 * v] * n[3 * v] + n[3 * v + 1] * n[3 * v + 1] +
                               n[3 * v + 2] * n[3 * v + 2]);
        ASSERT_NEAR(len, 1.0, 1e-3) << "normal of vertex " << v;
        ASSERT_GE(t[2 * v], 0.0f);
        ASSERT_LE(t[2 * v], 1.0f);
        ASSERT_GE(t[2 * v + 1], 0.0f);
        ASSERT_LE(t[2 * v + 1], 1.0f);
    }

    demoImageRec* image = imgLoadImage((dir.path() / "out" / "demon.png").c_str(), 0);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->width, demon::kTextureSize);
    EXPECT_EQ(image->height, demon::kTextureSize);
    imgDestroyImage(image);
}

// The scene's two poses of the character, as model-view transforms of a model-space point:
// on screen T(0, 150, -450) Rx(-90) R(angle), in the mirror S(1, -1, 1) T(0, 300, -800)
// Rx(-90) R(angle), R about (0.7, 0.3, 1.0).
std::array<double, 3> pose(const float* p, double degrees, bool mirror) {
    double ax = 0.7, ay = 0.3, az = 1.0;
    double l = std::sqrt(ax * ax + ay * ay + az * az);
    ax /= l;
    ay /= l;
    az /= l;
    double a = degrees * 3.14159265358979323846 / 180, c = std::cos(a), s = std::sin(a), k = 1 - c;
    double x = p[0], y = p[1], z = p[2];
    double rx = (k * ax * ax + c) * x + (k * ax * ay - s * az) * y + (k * ax * az + s * ay) * z;
    double ry = (k * ax * ay + s * az) * x + (k * ay * ay + c) * y + (k * ay * az - s * ax) * z;
    double rz = (k * ax * az - s * ay) * x + (k * ay * az + s * ax) * y + (k * az * az + c) * z;
    // Rx(-90) takes (x, y, z) to (x, z, -y).
    if (mirror)
        return {rx, -(rz + 300), -ry - 800};
    return {rx, rz + 150, -ry - 450};
}

TEST(Demon, StaysWholeInViewWhileTurningOnScreenAndInTheMirror) {
    demon::Mesh mesh = demon::buildMesh();
    // A 90-degree vertical field of view sees |y| <= depth; 100x100 (aspect 1) is the
    // narrowest view the scene gets, 1280x720 sees |x| <= 16/9 depth.
    double worstTop = 0, worstSide = 0, height = 0;
    for (int angle = 0; angle < 360; angle += 2) {
        double lo = 1e9, hi = -1e9;
        for (size_t v = 0; v < mesh.vertexCount(); ++v) {
            auto e = pose(&mesh.positions[3 * v], angle, false);
            double depth = -e[2];
            ASSERT_GT(depth, 5.0);
            worstTop = std::max(worstTop, e[1] / depth);
            worstSide = std::max(worstSide, std::abs(e[0]) / depth);
            ASSERT_GT(e[1], -depth);
            lo = std::min(lo, e[1]);
            hi = std::max(hi, e[1]);

            auto r = pose(&mesh.positions[3 * v], angle, true);
            ASSERT_LT(std::abs(r[1]), -r[2]) << "mirror pass, angle " << angle;
            ASSERT_LT(std::abs(r[0]), -r[2]) << "mirror pass, angle " << angle;
        }
        if (angle == 0)
            height = hi - lo;
    }
    EXPECT_LT(worstTop, 0.97) << "the top of the view is cut at some angle";
    EXPECT_LT(worstSide, 0.97);
    // Upright it fills about half the view's 900 units of height at its depth.
    EXPECT_GT(height, 0.35 * 900);
    EXPECT_LT(height, 0.65 * 900);
}

} // namespace
