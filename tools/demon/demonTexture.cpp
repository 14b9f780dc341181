// SPDX-License-Identifier: MIT
#include "demonParts.h"
#include "tools/demon/demon.h"

#include <algorithm>

namespace quillmere::demon {
namespace {

// Paints the atlas part by part: each texel of a part's rectangle is turned back into surface
// coordinates, the surface gives the point and its outward normal, and the part's Paint kind picks
// the colour function. Baked light then scales that colour before it is stored as opaque bytes.
// The colour functions depend on their arguments alone and work in model units, so pattern sizes
// do not depend on how large a part's rectangle is.
struct Colour {
    double r, g, b;
};
Colour mix(Colour a, Colour b, double t) {
    return {lerp(a.r, b.r, t), lerp(a.g, b.g, t), lerp(a.b, b.b, t)};
}
Colour scale(Colour a, double s) {
    return {a.r * s, a.g * s, a.b * s};
}

// +1 when the grid's own winding (u, then v) faces outwards, -1 when it faces inwards.
double orientation(const Part& part) {
    // Adds up a·(b×c) over two triangles per grid cell, which for a closed surface is six times
    // the enclosed volume; the factor is dropped because only the sign matters. The last column
    // evaluates u = 1, so a surface has to accept that value and close there.
    constexpr int n = 24;
    double volume = 0;
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            Vec3 a = part.surface(double(i) / n, double(j) / n);
            Vec3 b = part.surface(double(i + 1) / n, double(j) / n);
            Vec3 c = part.surface(double(i + 1) / n, double(j + 1) / n);
            Vec3 d = part.surface(double(i) / n, double(j + 1) / n);
            volume += dot(a, cross(b, c)) + dot(a, cross(c, d));
        }
    return volume < 0 ? -1.0 : 1.0;
}

Vec3 outwardNormal(const Part& part, double sign, double u, double v) {
    constexpr double e = 1e-3;
    // At v = 0 and v = 1 a whole turn of u is one point, so pu would vanish and leave no direction
    // to normalise. The clamp also keeps v ± e inside [0, 1]; u ± e may step just outside, which
    // the surface must take as wrapping round.
    v = std::clamp(v, 0.004, 0.996);
    Vec3 pu = part.surface(u + e, v) - part.surface(u - e, v);
    Vec3 pv = part.surface(u, v + e) - part.surface(u, v - e);
    return normalize(cross(pu, pv) * sign);
}

const Colour kSkin{0.50, 0.07, 0.05};
const Colour kSkinDark{0.23, 0.025, 0.03};
const Colour kBelly{0.78, 0.28, 0.12};
const Colour kBone{0.88, 0.80, 0.62};
const Colour kHornTip{0.14, 0.10, 0.08};
const Colour kClaw{0.07, 0.05, 0.05};

// Red scaly hide: cells of darker seams, larger dark patches, a lighter belly at the front.
Colour skin(Vec3 p, Vec3 n, double cellSize, bool belly) {
    Cells c = cellNoise(p * (1.0 / cellSize), 7);
    double seam = smoothstep(0.02, 0.16, c.f2 - c.f1);
    double tone = 0.82 + 0.3 * unit(c.id);
    Colour base = kSkin;
    double patch = smoothstep(0.52, 0.64, fbm(p * 0.035, 4, 11));
    base = mix(base, kSkinDark, 0.75 * patch);
    if (belly) {
        // The figure faces -Y, so -n.y is large on forward-facing skin. The second factor fades
        // out between 16 and 30 units from the middle, so anything further out gets no belly
        // colour even if it faces forwards.
        double front = smoothstep(0.35, 0.8, -n.y) * (1 - smoothstep(16, 30, std::abs(p.x)));
        base = mix(base, kBelly, 0.8 * front);
    }
    double grain = 0.9 + 0.2 * fbm(p * 0.6, 3, 23);
    Colour scaled = scale(base, tone * grain);
    // A seam keeps 35% of the scaled colour and a cell's inside all of it, so seams darken without
    // going flat.
    return mix(scale(kSkinDark, 0.6), scaled, 0.35 + 0.65 * seam);
}

Colour face(double u, double s, Colour c) {
    const double circumference = 132.0; // around the head at the eyes, in model units
    // Signed distance from the middle of the face in model units, which makes both axes
    // comparable: kEyeU = 0.075 turns puts each eye 9.9 units out.
    double x = du(u, 0.5) * circumference;
    double ex = std::abs(x) - face::kEyeU * circumference;
    // Taking abs(x) above mirrors one eye onto both sides. The 0.3 slope lifts the outer corner: 4
    // units outside the eye's centre, its midline lies 1.2 units higher.
    double ey = s - face::kEyeS - 0.3 * ex;
    // Squared ellipse distance: e = 1 is the edge of an eye 4.2 units in half-width and 2 in
    // half-height. The dark socket reaches out to e = 2.4 and is painted first, so the eye covers
    // its middle.
    double e = (ex / 4.2) * (ex / 4.2) + (ey / 2.0) * (ey / 2.0);
    if (e < 2.4)
        c = mix(c, {0.08, 0.0, 0.0}, 0.85 * (1 - smoothstep(1.0, 2.4, e)));
    if (e < 1.0) {
        Colour glow = mix({1.0, 0.95, 0.35}, {1.0, 0.42, 0.03}, smoothstep(0.1, 1.0, e));
        // Half-width of the pupil: 0.55 at mid-height, narrowing to 0 at the lids where ey is ±2.
        double slit = 0.55 * (1 - (ey / 2.0) * (ey / 2.0));
        c = std::abs(ex) < slit ? Colour{0.02, 0.0, 0.0} : glow;
    }
    // A grin rising at the corners, with two fangs hanging from the upper lip.
    double lip = face::kMouthS + 0.018 * x * x;
    if (std::abs(x) < 11.5) {
        double fade = 1 - smoothstep(9.5, 11.5, std::abs(x));
        double d = std::abs(s - lip);
        c = mix(c, {0.06, 0.0, 0.0}, fade * (1 - smoothstep(0.5, 1.1, d)));
        double depth = lip - s;
        if (depth > 0 && depth < 3.2) {
            // Each fang is a triangle centred 4.6 units from the middle, 1.3 in half-width at the
            // lip and 0 at 3.2 below it; halfway down, half is 0.65.
            double half = 1.3 * (1 - depth / 3.2);
            if (std::abs(std::abs(x) - 4.6) < half)
                c = {0.93, 0.9, 0.8};
        }
    }
    for (double side : {-2.1, 2.1}) {
        double nx = x - side, ny = s - (face::kNoseS - 2.5);
        if (nx * nx + ny * ny < 0.9)
            c = {0.05, 0.0, 0.0};
    }
    double brow = bump((s - face::kBrowS - 1.0) / 1.8) * (1 - smoothstep(8, 14, std::abs(x)));
    return mix(c, kSkinDark, 0.5 * brow);
}

Colour paint(const Part& part, double u, double v, Vec3 p, Vec3 n) {
    // Distance along the part in model units, with the crowding of rows undone. On a part of
    // length 100, v = 0.25 gives s of about 15.5, not 25.
    double s = alongWarp(v) * part.length;
    switch (part.paint) {
    case Paint::Head:
        return face(u, s, skin(p, n, 3.2, false));
    case Paint::Skin:
        return skin(p, n, 5.5, true);
    case Paint::Horn: {
        Colour c = mix(kBone, kHornTip, smoothstep(0.25, 1.0, v));
        double ring = 0.86 + 0.14 * dsin(s * 1.3);
        double streak = 0.85 + 0.3 * fbm(Vec3{u * 24, s * 0.15, 0}, 3, 31);
        return scale(c, ring * streak);
    }
    case Paint::Digit: {
        Colour c = mix(skin(p, n, 2.5, false), kClaw, smoothstep(0.5, 0.62, v));
        return c;
    }
    case Paint::Ear: {
        Colour c = skin(p, n, 2.5, false);
        // -cos(2πu) is 1 at the front (u = 0.5) and 0 at the sides, so the inner colour stays on
        // the front face, away from both ends.
        double inner = smoothstep(0.2, 0.7, -dcos(2 * kPi * u)) * smoothstep(0.0, 0.2, v) *
                       (1 - smoothstep(0.6, 0.9, v));
        return mix(c, {0.35, 0.05, 0.08}, 0.7 * inner);
    }
    case Paint::Spade:
        return mix(scale(kSkinDark, 0.7), kSkin, 0.4 * fbm(p * 0.3, 3, 41));
    case Paint::Wing:
        return scale(kSkinDark, 0.8 + 0.2 * fbm(p * 0.1, 3, 43));
    }
    return kSkin;
}

uint8_t byte(double x) {
    // Adding 0.5 rounds to nearest; clamping first keeps 1.0 at 255.5, which truncates to 255
    // instead of wrapping.
    return uint8_t(clamp01(x) * 255.0 + 0.5);
}

} // namespace

Texture paintTexture() {
    Texture tex;
    tex.width = tex.height = kTextureSize;
    tex.rgba.resize(size_t(tex.width) * tex.height * 4);
    for (size_t i = 0; i < tex.rgba.size(); i += 4) {
        tex.rgba[i] = 40;
        tex.rgba[i + 1] = 6;
        tex.rgba[i + 2] = 6;
        tex.rgba[i + 3] = 255;
    }
    // A fixed key light from the upper front, painted in: the character's shader has no
    // normals to light with.
    const Vec3 light = normalize({0.35, -0.75, 0.55});
    const double margin = 2.0;
    for (const Part& part : buildParts()) {
        double sign = orientation(part);
        // The rectangle must lie inside the atlas, since the pixel write below does no bounds
        // check.
        auto x0 = int(part.rect.x), y0 = int(part.rect.y);
        auto x1 = int(part.rect.x + part.rect.w), y1 = int(part.rect.y + part.rect.h);
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                // The outer 2 texels lie beyond the surface's range: u wraps to the opposite side
                // and v clamps to the end point, so filtering at the border finds matching colour.
                // In a rectangle 104 wide, the first column gives u = -0.015, wrapped to 0.985.
                double u = (x + 0.5 - part.rect.x - margin) / (part.rect.w - 2 * margin);
                double v = (y + 0.5 - part.rect.y - margin) / (part.rect.h - 2 * margin);
                u -= std::floor(u);
                v = clamp01(part.upright ? 1 - v : v);
                Vec3 p = part.surface(u, v);
                Vec3 n = outwardNormal(part, sign, u, v);
                Colour c = paint(part, u, v, p, n);
                double lit = std::max(0.0, dot(n, light));
                // Ranges from 0.62 on an unlit underside to at most 1.04; byte clamps what exceeds
                // 1.
                double shade = 0.62 + 0.3 * lit + 0.12 * (0.5 + 0.5 * n.z);
                if (part.paint == Paint::Head) {
                    // The eyes glow whatever the light.
                    if (c.r > 0.9 && c.g > 0.3)
                        shade = 1.0;
                }
                uint8_t* px = &tex.rgba[(size_t(y) * tex.width + size_t(x)) * 4];
                px[0] = byte(c.r * shade);
                px[1] = byte(c.g * shade);
                px[2] = byte(c.b * shade);
                px[3] = 255;
            }
    }
    return tex;
}

} // namespace quillmere::demon
