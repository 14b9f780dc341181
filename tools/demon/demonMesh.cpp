// SPDX-License-Identifier: MIT
#include "demonParts.h"
#include "tools/demon/demon.h"

#include <stdexcept>

namespace quillmere::demon {
namespace {

// Texels left around each part's rectangle, so filtering never reaches a neighbour.
constexpr double kMargin = 2.0;

struct Grid {
    int nu, nv;
    int index(int i, int j) const { return j * (nu + 1) + i; }
    // Vertices that are one point of the surface: the seam column and each pole row.
    int logical(int i, int j) const {
        if (j == 0)
            return 0;
        if (j == nv)
            return 1;
        return 2 + (j - 1) * nu + (i % nu);
    }
    int logicalCount() const { return 2 + (nv - 1) * nu; }
};

} // namespace

Mesh buildMesh() {
    Mesh mesh;
    for (const Part& part : buildParts()) {
        Grid g{part.segmentsU, part.segmentsV};
        size_t base = mesh.vertexCount();
        if (base + size_t((g.nu + 1) * (g.nv + 1)) > 65534)
            throw std::length_error("the default character needs more than 65534 vertices");

        std::vector<Vec3> pos(size_t((g.nu + 1) * (g.nv + 1)));
        for (int j = 0; j <= g.nv; ++j)
            for (int i = 0; i <= g.nu; ++i) {
                double v = double(j) / g.nv;
                // The seam column repeats the first one exactly.
                double u = i == g.nu ? 0.0 : double(i) / g.nu;
                pos[size_t(g.index(i, j))] = part.surface(u, v);
            }

        std::vector<int> tris;
        for (int j = 0; j < g.nv; ++j)
            for (int i = 0; i < g.nu; ++i) {
                int a = g.index(i, j), b = g.index(i + 1, j), c = g.index(i + 1, j + 1),
                    d = g.index(i, j + 1);
                if (j == 0) {
                    tris.insert(tris.end(), {a, c, d});
                } else if (j == g.nv - 1) {
                    tris.insert(tris.end(), {a, b, c});
                } else {
                    tris.insert(tris.end(), {a, b, c, a, c, d});
                }
            }
        // Which way the grid winds depends on the part's path; turn it outwards.
        double volume = 0;
        for (size_t t = 0; t < tris.size(); t += 3)
            volume += dot(pos[size_t(tris[t])],
                          cross(pos[size_t(tris[t + 1])], pos[size_t(tris[t + 2])]));
        if (volume < 0)
            for (size_t t = 0; t < tris.size(); t += 3)
                std::swap(tris[t + 1], tris[t + 2]);

        // Smooth normals, shared across the seam and at the poles.
        std::vector<Vec3> acc(size_t(g.logicalCount()));
        auto logicalOf = [&](int idx) { return g.logical(idx % (g.nu + 1), idx / (g.nu + 1)); };
        for (size_t t = 0; t < tris.size(); t += 3) {
            Vec3 p0 = pos[size_t(tris[t])], p1 = pos[size_t(tris[t + 1])],
                 p2 = pos[size_t(tris[t + 2])];
            Vec3 n = cross(p1 - p0, p2 - p0);
            for (int k = 0; k < 3; ++k) {
                Vec3& a = acc[size_t(logicalOf(tris[t + size_t(k)]))];
                a = a + n;
            }
        }

        const double w = kTextureSize, h = kTextureSize;
        for (int j = 0; j <= g.nv; ++j)
            for (int i = 0; i <= g.nu; ++i) {
                Vec3 p = pos[size_t(g.index(i, j))];
                Vec3 n = normalize(acc[size_t(g.logical(i, j))]);
                double u = double(i) / g.nu, v = double(j) / g.nv;
                // A pole vertex serves one triangle: give it the middle of that triangle's span.
                if (j == 0)
                    u = i == g.nu ? 1.0 : (i + 0.5) / g.nu; // vertex nu is unused
                else if (j == g.nv)
                    u = i == 0 ? 0.0 : (i - 0.5) / g.nu; // vertex 0 of this row is unused
                double s = (part.rect.x + kMargin + u * (part.rect.w - 2 * kMargin)) / w;
                double along = part.upright ? 1 - v : v;
                double tc = (part.rect.y + kMargin + along * (part.rect.h - 2 * kMargin)) / h;
                mesh.positions.insert(mesh.positions.end(), {float(p.x), float(p.y), float(p.z)});
                mesh.normals.insert(mesh.normals.end(), {float(n.x), float(n.y), float(n.z)});
                mesh.texcoords.insert(mesh.texcoords.end(), {float(s), float(tc)});
            }
        for (int idx : tris)
            mesh.indices.push_back(uint16_t(base + size_t(idx)));
    }
    return mesh;
}

} // namespace quillmere::demon
