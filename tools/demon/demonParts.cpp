// SPDX-License-Identifier: MIT
#include "demonParts.h"

#include <algorithm>
#include <memory>
#include <utility>

namespace quillmere::demon {
namespace {

// A control point of a swept part: the centre line passes through `p`; the cross-section is
// an ellipse of half-width `rx` and of half-depth `front` towards the part's reference side
// and `back` away from it.
struct Ctrl {
    Vec3 p;
    double rx, front, back;
};

// A circular cross-section. Radius 0 shrinks the tube to a point, which is how horns, fingers and
// toes close without a rounded end.
inline Ctrl round(Vec3 p, double r) {
    return {p, r, r, r};
}

using Displace = std::function<double(double u, double s, double r)>;

// A tube along a Catmull-Rom curve through the control points, closed at both ends: a rounded
// end is a half ellipsoid as long as the end's radius, a pointed end has radius 0.
class Sweep {
public:
    // Turns the control points into a dense table of samples that operator() later searches by arc
    // length. Needs at least two control points, since the ends are extended from their
    // neighbours. The reference must not run parallel to the start of the curve, or nothing of it
    // would be left after projection to orient the cross-section.
    Sweep(std::vector<Ctrl> ctrl, Vec3 reference, bool roundStart, bool roundEnd,
          Displace displace = {})
        : roundStart_(roundStart), roundEnd_(roundEnd), displace_(std::move(displace)) {
        size_t n = ctrl.size();
        // The spline needs a neighbour on both sides of each segment, so the ends get a made-up
        // one by reflection. The radii are repeated and only the position is extended: a curve
        // starting {0, 2, 80}, {0, -1, 96} gets {0, 5, 64} in front of it.
        auto at = [&](long i) -> Ctrl {
            if (i < 0) {
                Ctrl c = ctrl[0];
                c.p = ctrl[0].p * 2.0 - ctrl[1].p;
                return c;
            }
            if (i >= long(n)) {
                Ctrl c = ctrl[n - 1];
                c.p = ctrl[n - 1].p * 2.0 - ctrl[n - 2].p;
                return c;
            }
            return ctrl[size_t(i)];
        };
        constexpr int kPerSegment = 48;
        for (size_t seg = 0; seg + 1 < n; ++seg) {
            Ctrl c0 = at(long(seg) - 1), c1 = at(long(seg)), c2 = at(long(seg) + 1),
                 c3 = at(long(seg) + 2);
            // The point at t = 1 is also the next segment's t = 0, so only the last segment emits
            // it; otherwise each joint would be stored twice with no length between. The head's 9
            // control points make 8 segments and 8 * 48 + 1 = 385 samples.
            int last = seg + 2 == n ? kPerSegment : kPerSegment - 1;
            for (int k = 0; k <= last; ++k) {
                double t = double(k) / kPerSegment;
                auto cr = [t](double a, double b, double c, double d) {
                    // Gives b at t = 0 and c at t = 1, so the curve passes through its control
                    // points, while a and d only shape the slopes there.
                    return 0.5 * (2 * b + (-a + c) * t + (2 * a - 5 * b + 4 * c - d) * t * t +
                                  (-a + 3 * b - 3 * c + d) * t * t * t);
                };
                Sample s;
                s.p = {cr(c0.p.x, c1.p.x, c2.p.x, c3.p.x), cr(c0.p.y, c1.p.y, c2.p.y, c3.p.y),
                       cr(c0.p.z, c1.p.z, c2.p.z, c3.p.z)};
                // The cubic can overshoot its control values, and a negative radius would turn the
                // cross-section inside out.
                s.rx = std::max(0.0, cr(c0.rx, c1.rx, c2.rx, c3.rx));
                s.front = std::max(0.0, cr(c0.front, c1.front, c2.front, c3.front));
                s.back = std::max(0.0, cr(c0.back, c1.back, c2.back, c3.back));
                samples_.push_back(s);
            }
        }
        // Arc length, tangents, and a frame carried along by projection so it does not twist.
        size_t m = samples_.size();
        samples_[0].s = 0;
        for (size_t i = 1; i < m; ++i)
            samples_[i].s = samples_[i - 1].s + length(samples_[i].p - samples_[i - 1].p);
        for (size_t i = 0; i < m; ++i) {
            // The tangent is taken across both neighbours, or across one at either end, where the
            // index is held inside the table.
            Vec3 a = samples_[i == 0 ? 0 : i - 1].p, b = samples_[i + 1 == m ? m - 1 : i + 1].p;
            samples_[i].t = normalize(b - a);
        }
        Vec3 f = reference;
        for (size_t i = 0; i < m; ++i) {
            Vec3 t = samples_[i].t;
            // Each step removes from the previous f the part along the new tangent, so f turns no
            // more than the curve forces it to. The order matters: sample i starts from the result
            // of sample i - 1. For the head, t points up and f to the front, which makes x the +x
            // direction.
            f = normalize(f - t * dot(f, t));
            samples_[i].f = f;
            samples_[i].x = cross(t, f);
        }
        length_ = samples_.back().s;
    }

    double arcLength() const { return length_; }

    // Maps u, the turn around the tube, and v, the way along it, to a surface point: find the
    // centre line and frame at v, shrink the section near a rounded end, then step out from the
    // centre by the angle u.
    Vec3 operator()(double u, double v) const {
        // Rows crowd towards both ends, where the caps curve most.
        double w = alongWarp(v);
        double s = w * length_;
        Sample a;
        // The end rows copy the stored end sample and skip the search, so rounding in s cannot
        // shift them.
        if (v <= 0) {
            a = samples_.front();
        } else if (v >= 1) {
            a = samples_.back();
        } else {
            // Finds the first sample beyond s; the point lies between it and the one before. The
            // clamp keeps both neighbours inside the table when s falls on or past either end.
            auto it = std::upper_bound(samples_.begin(), samples_.end(), s,
                                       [](double x, const Sample& q) { return x < q.s; });
            size_t i = size_t(it - samples_.begin());
            i = std::clamp<size_t>(i, 1, samples_.size() - 1);
            const Sample& p0 = samples_[i - 1];
            const Sample& p1 = samples_[i];
            double span = p1.s - p0.s;
            // Samples that coincide have no length between them, and the guard avoids dividing by
            // zero.
            double k = span > 0 ? (s - p0.s) / span : 0;
            a.p = lerp(p0.p, p1.p, k);
            a.rx = lerp(p0.rx, p1.rx, k);
            a.front = lerp(p0.front, p1.front, k);
            a.back = lerp(p0.back, p1.back, k);
            // Blended directions are neither unit length nor at right angles, so the frame is
            // rebuilt as in the constructor.
            Vec3 t = normalize(lerp(p0.t, p1.t, k));
            Vec3 f = lerp(p0.f, p1.f, k);
            a.f = normalize(f - t * dot(f, t));
            a.x = cross(t, a.f);
        }
        double cap = 1;
        if (roundStart_) {
            // The section grows along a quarter ellipse over the first len units. The head starts
            // with rx 9 and front 7, so len is 8: the factor is 0 at s = 0, about 0.87 at s = 4
            // and 1 from s = 8 on. If len is 0 the test fails for s = 0 and the division is not
            // reached.
            double len = 0.5 * (samples_.front().rx + samples_.front().front);
            if (s < len)
                cap *= std::sqrt(std::max(0.0, 1 - (1 - s / len) * (1 - s / len)));
        }
        if (roundEnd_) {
            double len = 0.5 * (samples_.back().rx + samples_.back().front);
            double e = length_ - s;
            if (e < len)
                cap *= std::sqrt(std::max(0.0, 1 - (1 - e / len) * (1 - e / len)));
        }
        double su = dsin(2 * kPi * u), cu = dcos(2 * kPi * u);
        // At u = 0.5 cu is -1 and the point lies on the reference side, at depth front; at u = 0
        // it lies opposite, at depth back. This puts the texture seam at the back of parts whose
        // reference is the front.
        double depth = cu < 0 ? a.front : a.back;
        Vec3 off = a.x * (a.rx * su) + a.f * (-cu * depth);
        if (displace_) {
            // The displacement gets u, the arc length s and the mean half-size r, and moves the
            // point along the direction of the angle u. Positive values push outwards.
            double r = (a.rx + depth) * 0.5;
            off = off + (a.x * su + a.f * -cu) * displace_(u, s, r);
        }
        // The cap scales the displacement too, so a rounded end still closes to a single point.
        return a.p + off * cap;
    }

private:
    // One step of the centre line: position p, tangent t, f towards the reference side, x at right
    // angles to both, and s, the arc length from the start. The constructor fills p and the radii
    // first, because s, t, f and x depend on neighbouring samples.
    struct Sample {
        Vec3 p, t, f, x;
        double rx = 0, front = 0, back = 0, s = 0;
    };
    std::vector<Sample> samples_;
    double length_ = 0;
    bool roundStart_, roundEnd_;
    Displace displace_;
};

Vec3 mirror(Vec3 p) {
    return {-p.x, p.y, p.z};
}

// Side parts are described once, at positive x, and reflected for the left. Only the centre line
// flips; the reference passed to Sweep stays the same, so x in the frame does not mirror along
// with the path. The wing's displacement has to allow for that.
std::vector<Ctrl> mirrored(std::vector<Ctrl> c, bool left) {
    if (left)
        for (Ctrl& k : c)
            k.p = mirror(k.p);
    return c;
}

Part sweepPart(std::string name, std::shared_ptr<Sweep> sweep, int nu, int nv, Rect rect,
               Paint paint) {
    // Part's surface function holds a share of the sweep, which keeps the samples alive after
    // buildParts returns and lets copies of the part use one table.
    double len = sweep->arcLength();
    return Part{std::move(name),
                [sweep](double u, double v) { return (*sweep)(u, v); },
                nu,
                nv,
                rect,
                paint,
                len};
}

// Makes buildMesh lay v from the far y edge of the rectangle back to the near one. Used for the
// head, torso and neck, whose curves run from bottom to top.
Part upright(Part part) {
    part.upright = true;
    return part;
}

// Face features of the head, in its own (u, s) coordinates; the painter uses the same numbers.
double headDisplace(double u, double s, double /*r*/) {
    // Weights the front of the head: 1 at u = 0.5, 0 from a quarter turn away round to the back.
    // Squaring narrows it, so at u = 0.375 it is 0.5 instead of 0.71.
    double front = std::max(0.0, -dcos(2 * kPi * u));
    front *= front;
    double d = 0;
    // Each feature is an amount times one bump along s and one around u, with the divisor setting
    // its width. Added terms stand out and subtracted ones sink in.
    d += 2.6 * front * bump((s - face::kBrowS) / 2.6) * bump(du(u, 0.5) / 0.16);
    // The absolute value shapes both eye sockets with one term, at kEyeU to either side of the
    // middle.
    d -= 3.2 * bump((s - face::kEyeS) / 2.6) * bump((std::abs(du(u, 0.5)) - face::kEyeU) / 0.028);
    d += 3.5 * bump((s - face::kNoseS) / 4.0) * bump(du(u, 0.5) / 0.035);
    d -= 1.6 * front * bump((s - face::kMouthS) / 1.2) * bump(du(u, 0.5) / 0.09);
    d += 1.6 * bump((s - 31.0) / 3.0) * bump((std::abs(du(u, 0.5)) - 0.14) / 0.04); // cheeks
    return d;
}

} // namespace

// Each part is a closed surface of its own that is pushed into its neighbour, so no edges have to
// match: the neck runs from z = 80 to 112, while the torso reaches up to 92 and the head down to
// 90. Up is +z, the front is -y. Rectangles are in texels and must not overlap. The segment counts
// add up to 20435 grid vertices, within the 65534 that buildMesh accepts.
std::vector<Part> buildParts() {
    const Vec3 front{0, -1, 0};
    const Vec3 up{0, 0, 1};
    std::vector<Part> parts;

    auto head = std::make_shared<Sweep>(
        std::vector<Ctrl>{
            {{0, -13, 90}, 9, 7, 8},
            {{0, -12, 95}, 10, 8, 10},
            {{0, -8, 103}, 17, 14, 16},
            {{0, -6, 112}, 20, 19, 18},
            {{0, -4, 122}, 22, 20, 20},
            {{0, -2, 130}, 23, 21, 23},
            {{0, 0, 140}, 22, 17, 24},
            {{0, 2, 150}, 17, 12, 19},
            {{0, 3, 157}, 8, 6, 9},
        },
        front, true, true, headDisplace);
    parts.push_back(upright(sweepPart("head", head, 72, 56, {0, 0, 512, 384}, Paint::Head)));

    auto torso = std::make_shared<Sweep>(
        std::vector<Ctrl>{
            {{0, 2, -30}, 16, 12, 14},
            {{0, 1, -20}, 26, 19, 21},
            {{0, 0, -5}, 33, 21, 23},
            {{0, 1, 15}, 27, 19, 19},
            {{0, 0, 40}, 36, 24, 22},
            {{0, -1, 60}, 42, 27, 24},
            {{0, 1, 77}, 44, 22, 24},
            {{0, 2, 87}, 26, 17, 18},
            {{0, 2, 92}, 12, 10, 10},
        },
        front, true, true, [](double u, double s, double /*r*/) {
            double frontSide = std::max(0.0, -dcos(2 * kPi * u));
            // Chest plates and the line of the belly.
            double d = 2.0 * frontSide * bump((s - 85.0) / 9.0) *
                       bump((std::abs(du(u, 0.5)) - 0.09) / 0.06);
            // The groove down the middle fades in between s = 30 and 50 and out between 90 and
            // 100, so it has no hard ends.
            d -= 1.2 * frontSide * bump(du(u, 0.5) / 0.012) * smoothstep(30, 50, s) *
                 (1 - smoothstep(90, 100, s));
            return d;
        });
    parts.push_back(upright(sweepPart("torso", torso, 64, 48, {512, 0, 512, 384}, Paint::Skin)));

    auto neck = std::make_shared<Sweep>(std::vector<Ctrl>{{{0, 2, 80}, 14, 12, 15},
                                                          {{0, -1, 96}, 13, 11, 14},
                                                          {{0, -4, 112}, 12, 10, 13}},
                                        front, true, true);
    parts.push_back(upright(sweepPart("neck", neck, 24, 10, {448, 640, 64, 128}, Paint::Skin)));

    for (int side = 0; side < 2; ++side) {
        bool left = side == 1;
        const char* sideName = left ? "left" : "right";
        // The sine raises rings about 4.8 units apart. Their height is a share of the radius, so
        // they die away towards the tip, where the radius is 0.
        auto horn = std::make_shared<Sweep>(
            mirrored({round({14, -2, 145}, 7.5), round({22, 0, 152}, 6.5), round({33, 5, 160}, 5.2),
                      round({42, 8, 172}, 3.8), round({44, 3, 185}, 2.4), round({40, -5, 194}, 0)},
                     left),
            front, true, false,
            [](double /*u*/, double s, double r) { return r * 0.07 * dsin(s * 1.3); });
        parts.push_back(sweepPart(std::string(sideName) + " horn", horn, 20, 36,
                                  {left ? 128.0 : 0.0, 640, 128, 256}, Paint::Horn));

        // The reference need not have unit length or be square to the path, since the constructor
        // projects and normalizes it.
        auto ear = std::make_shared<Sweep>(mirrored({{{19, 0, 127}, 5.5, 2.2, 2.2},
                                                     {{28, 6, 132}, 4.0, 1.6, 1.6},
                                                     {{38, 13, 139}, 0, 0, 0}},
                                                    left),
                                           Vec3{0, -0.5, 1}, true, false);
        parts.push_back(sweepPart(std::string(sideName) + " ear", ear, 12, 12,
                                  {left ? 384.0 : 320.0, 768, 64, 64}, Paint::Ear));

        auto arm = std::make_shared<Sweep>(mirrored({round({42, 2, 80}, 15),
                                                     {{54, 2, 64}, 14, 13, 13},
                                                     {{62, 4, 34}, 10, 10, 10},
                                                     {{65, -6, 6}, 10.5, 10.5, 9},
                                                     {{65, -16, -16}, 7, 7, 7},
                                                     round({65, -19, -22}, 6.5)},
                                                    left),
                                           front, true, true);
        parts.push_back(sweepPart(std::string(sideName) + " arm", arm, 28, 40,
                                  {left ? 256.0 : 0.0, 384, 256, 256}, Paint::Skin));

        auto palm = std::make_shared<Sweep>(mirrored({{{65, -18, -18}, 4.5, 6, 6},
                                                      {{65, -22, -28}, 4.0, 8.5, 8.5},
                                                      {{64, -25, -36}, 3.5, 8, 8}},
                                                     left),
                                            front, true, true);
        parts.push_back(sweepPart(std::string(sideName) + " hand", palm, 16, 10,
                                  {left ? 384.0 : 320.0, 896, 64, 64}, Paint::Skin));

        auto leg = std::make_shared<Sweep>(mirrored({round({20, 0, -8}, 20),
                                                     {{24, -6, -45}, 18.5, 18.5, 17},
                                                     {{27, -12, -85}, 11, 11, 11},
                                                     {{28, -4, -115}, 10, 9, 11},
                                                     {{29, 8, -150}, 7, 7, 7},
                                                     {{29, 1, -178}, 7, 7, 7},
                                                     round({29, -9, -188}, 7.5)},
                                                    left),
                                           front, true, true);
        parts.push_back(sweepPart(std::string(sideName) + " leg", leg, 28, 48,
                                  {left ? 768.0 : 512.0, 384, 256, 320}, Paint::Skin));

        // Four clawed fingers from the knuckles and a thumb, curled inwards.
        for (int f = 0; f < 5; ++f) {
            std::vector<Ctrl> c;
            if (f < 4) {
                // Places the four knuckles at y = -31.5, -27.3, -23.1 and -18.9, inside the end of
                // the palm, which spans about -33 to -17 there.
                double y = -31.5 + 4.2 * f;
                c = {round({64, y, -35}, 2.4), round({63.5, y - 1.5, -43}, 2.1),
                     round({61.5, y - 4, -50}, 1.7), round({59, y - 6.5, -54}, 0)};
            } else {
                c = {round({61, -25, -26}, 2.6), round({58, -30, -31}, 2.2),
                     round({56, -34, -37}, 1.7), round({55, -35, -42}, 0)};
            }
            auto finger = std::make_shared<Sweep>(mirrored(c, left), Vec3{1, 0, 0}, true, false);
            // Fingers take slots 0 to 9 and toes 10 to 15 of one row of 32-texel strips, from x =
            // 512 to 1024. Another digit would need room elsewhere.
            int slot = side * 5 + f;
            parts.push_back(sweepPart(std::string(sideName) + " finger", finger, 10, 12,
                                      {512.0 + 32 * slot, 704, 32, 64}, Paint::Digit));
        }
        for (int t = 0; t < 3; ++t) {
            // The toes start at x = 23.5, 29 and 34.5 and fan out to tips at 19, 29 and 39.
            double x = 29 + 5.5 * (t - 1);
            double spread = 2.5 * (t - 1);
            // Toes run almost straight to the front, so up serves as the reference; front would be
            // nearly parallel to the path.
            auto toe = std::make_shared<Sweep>(
                mirrored({round({x, -8, -190}, 3.8), round({x + spread, -20, -193}, 3.4),
                          round({x + spread * 1.5, -29, -195}, 2.6),
                          round({x + spread * 1.8, -36, -197}, 0)},
                         left),
                up, true, false);
            int slot = 10 + side * 3 + t;
            parts.push_back(sweepPart(std::string(sideName) + " toe", toe, 10, 12,
                                      {512.0 + 32 * slot, 704, 32, 64}, Paint::Digit));
        }
    }

    auto tail = std::make_shared<Sweep>(
        std::vector<Ctrl>{round({0, 14, -12}, 8), round({6, 40, -30}, 6.2),
                          round({28, 60, -58}, 4.6), round({54, 70, -92}, 3.2),
                          round({70, 64, -126}, 2.2), round({76, 52, -146}, 1.6)},
        Vec3{1, 0, 0}, true, true);
    parts.push_back(sweepPart("tail", tail, 14, 48, {256, 640, 64, 384}, Paint::Skin));

    // Starts slightly back from the tail's end at {76, 52, -146}, so the two surfaces overlap. The
    // wide rx against a small depth makes it a flat blade.
    auto spade = std::make_shared<Sweep>(std::vector<Ctrl>{{{74, 55, -142}, 1.5, 1.2, 1.2},
                                                           {{78, 48, -151}, 9, 1.6, 1.6},
                                                           {{82, 42, -159}, 7, 1.4, 1.4},
                                                           {{87, 34, -169}, 0, 0, 0}},
                                         Vec3{0, 0, 1}, true, false);
    parts.push_back(sweepPart("tail tip", spade, 16, 14, {320, 640, 128, 128}, Paint::Spade));

    // Bat wings from the shoulder blades: flat sweeps whose trailing edge is cut into scallops
    // between the fingers of the wing.
    for (int side = 0; side < 2; ++side) {
        bool left = side == 1;
        auto wing = std::make_shared<Sweep>(
            mirrored({{{12, 24, 72}, 10, 2.5, 2.5},
                      {{40, 38, 100}, 26, 2.0, 2.0},
                      {{78, 48, 124}, 40, 1.6, 1.6},
                      {{110, 54, 132}, 30, 1.2, 1.2},
                      {{128, 56, 124}, 0, 0, 0}},
                     left),
            Vec3{0, 1, 0}, true, false, [left](double u, double s, double r) {
                // For the right wing the frame's x points up and for the left one down, so the
                // sign of su that means the lower edge differs between them.
                double su = dsin(2 * kPi * u);
                // The side that trails away from the top edge, the same for both wings.
                double trailing = left ? su : -su;
                if (trailing <= 0)
                    return 0.0;
                // Is 0 at every 50 units of s and 1 halfway between, so the edge keeps its full
                // width at s = 75 and is cut deepest at 50 and 100.
                double scallop = std::abs(dsin(s * (3 * kPi / 150.0)));
                // Negative, so the edge is pulled in towards the centre line. Where rx is 40 and
                // the depth 1.6, r is 20.8 and the deepest possible cut is about 29, which leaves
                // some 11 units of wing. The smoothstep keeps the first 20 units by the shoulder
                // uncut.
                return -trailing * 1.4 * r * (1 - scallop) * smoothstep(20, 45, s);
            });
        parts.push_back(sweepPart(left ? "left wing" : "right wing", wing, 24, 40,
                                  {left ? 768.0 : 512.0, 768, 256, 256}, Paint::Wing));
    }

    return parts;
}

} // namespace quillmere::demon
