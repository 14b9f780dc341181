// SPDX-License-Identifier: MIT
// The character as a list of closed parametric surfaces. The mesh samples each on a grid; the
// painter evaluates the same surface at every texel, so paint and shape always agree.
#ifndef QUILLMERE_TOOLS_DEMON_PARTS_H
#define QUILLMERE_TOOLS_DEMON_PARTS_H

#include "demonMath.h"

#include <functional>
#include <string>
#include <vector>

namespace quillmere::demon {

enum class Paint { Skin, Head, Horn, Digit, Ear, Spade, Wing };

// Texture rectangle in texels of the atlas; u runs along x, v along y.
struct Rect {
    double x, y, w, h;
};

struct Part {
    std::string name;
    // u in [0, 1) goes once around (u = 0 at the back, 0.5 at the front, where the back is
    // the part's own reference side), v in [0, 1] along; v = 0 and v = 1 are single points.
    std::function<Vec3(double u, double v)> surface;
    int segmentsU;
    int segmentsV;
    Rect rect;
    Paint paint;
    // Length of the part along v in model units, for painting patterns of a fixed size.
    double length;
    // The rectangle holds v = 1 at its top row: parts swept upwards (head, neck, torso) stand
    // upright in the image.
    bool upright = false;
};

std::vector<Part> buildParts();

// Where along a swept part (0 to 1 of its length) the surface's v lies: rows crowd towards
// both ends, where the caps curve most.
inline double alongWarp(double v) {
    return v <= 0 ? 0 : (v >= 1 ? 1 : v - 0.6 * dsin(2 * kPi * v) / (2 * kPi));
}

// Signed distance of u from a centre on the circle, in turns.
inline double du(double u, double centre) {
    double d = u - centre;
    return d - std::floor(d + 0.5);
}

// The face's features on the head part: distance from the chin along the head (s) and, for
// the eyes, distance from the middle of the face in turns (u).
namespace face {
inline constexpr double kMouthS = 14.5;
inline constexpr double kNoseS = 24.0;
inline constexpr double kEyeS = 36.5;
inline constexpr double kEyeU = 0.075;
inline constexpr double kBrowS = 42.0;
} // namespace face

} // namespace quillmere::demon

#endif
