// SPDX-License-Identifier: MIT
// Arithmetic for the default character's generator. Every result must be the same bit for bit
// on every machine and compiler, so only IEEE-exact operations are used (+, -, *, /, sqrt,
// floor) and sine and cosine are our own series instead of the C library's.
#ifndef QUILLMERE_TOOLS_DEMON_MATH_H
#define QUILLMERE_TOOLS_DEMON_MATH_H

#include <cmath>
#include <cstdint>

namespace quillmere::demon {

inline constexpr double kPi = 3.14159265358979323846;

struct Vec3 {
    double x = 0, y = 0, z = 0;
};

inline Vec3 operator+(Vec3 a, Vec3 b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
inline Vec3 operator-(Vec3 a, Vec3 b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline Vec3 operator*(Vec3 a, double s) {
    return {a.x * s, a.y * s, a.z * s};
}
inline Vec3 operator*(double s, Vec3 a) {
    return a * s;
}
inline double dot(Vec3 a, Vec3 b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline Vec3 cross(Vec3 a, Vec3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline double length(Vec3 a) {
    return std::sqrt(dot(a, a));
}
inline Vec3 normalize(Vec3 a) {
    double l = length(a);
    return l > 0 ? a * (1.0 / l) : Vec3{0, 0, 1};
}
inline Vec3 lerp(Vec3 a, Vec3 b, double t) {
    return a + (b - a) * t;
}
inline double lerp(double a, double b, double t) {
    return a + (b - a) * t;
}
inline double clamp01(double x) {
    return x < 0 ? 0 : (x > 1 ? 1 : x);
}
inline double smoothstep(double e0, double e1, double x) {
    double t = clamp01((x - e0) / (e1 - e0));
    return t * t * (3 - 2 * t);
}

// Sine by range reduction to [-pi/2, pi/2] and a Taylor series to x^17 (error below 1e-11).
inline double dsin(double x) {
    double k = std::floor(x / (2 * kPi) + 0.5);
    double r = x - k * (2 * kPi);
    if (r > kPi / 2)
        r = kPi - r;
    else if (r < -kPi / 2)
        r = -kPi - r;
    double r2 = r * r;
    double term = r, sum = r;
    for (int n = 1; n <= 8; ++n) {
        term = -term * r2 / double((2 * n) * (2 * n + 1));
        sum += term;
    }
    return sum;
}
inline double dcos(double x) {
    return dsin(x + kPi / 2);
}

// A Gaussian bump exp(-x^2/2) without exp: a rational fit is exact enough for painting and
// shaping, and stays machine-independent.
inline double bump(double x) {
    double t = x * x * 0.5;
    if (t > 9)
        return 0;
    // (1 + t/8)^-8 approaches exp(-t) closely for small t and falls smoothly for large t.
    double b = 1.0 / (1.0 + t / 8.0);
    b *= b;
    b *= b;
    b *= b;
    return b;
}

inline uint32_t hash32(uint32_t x) {
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    x ^= x >> 16;
    return x;
}
inline uint32_t hash3(int32_t x, int32_t y, int32_t z, uint32_t seed) {
    return hash32(uint32_t(x) * 0x8da6b343U ^
                  hash32(uint32_t(y) * 0xd8163841U ^ hash32(uint32_t(z) * 0xcb1ab31fU ^ seed)));
}
inline double unit(uint32_t h) {
    return double(h >> 8) * (1.0 / 16777216.0);
}

// Smooth value noise in [0, 1].
inline double valueNoise(Vec3 p, uint32_t seed) {
    double fx = std::floor(p.x), fy = std::floor(p.y), fz = std::floor(p.z);
    auto ix = int32_t(fx), iy = int32_t(fy), iz = int32_t(fz);
    double tx = p.x - fx, ty = p.y - fy, tz = p.z - fz;
    tx = tx * tx * (3 - 2 * tx);
    ty = ty * ty * (3 - 2 * ty);
    tz = tz * tz * (3 - 2 * tz);
    double c[2][2][2];
    for (int a = 0; a < 2; ++a)
        for (int b = 0; b < 2; ++b)
            for (int d = 0; d < 2; ++d)
                c[a][b][d] = unit(hash3(ix + a, iy + b, iz + d, seed));
    double x00 = lerp(c[0][0][0], c[1][0][0], tx), x10 = lerp(c[0][1][0], c[1][1][0], tx);
    double x01 = lerp(c[0][0][1], c[1][0][1], tx), x11 = lerp(c[0][1][1], c[1][1][1], tx);
    return lerp(lerp(x00, x10, ty), lerp(x01, x11, ty), tz);
}

inline double fbm(Vec3 p, int octaves, uint32_t seed) {
    double sum = 0, amp = 0.5, norm = 0;
    for (int i = 0; i < octaves; ++i) {
        sum += amp * valueNoise(p, seed + uint32_t(i) * 101U);
        norm += amp;
        amp *= 0.5;
        p = p * 2.03;
    }
    return sum / norm;
}

// Distances to the nearest and second-nearest of one jittered point per unit cell.
struct Cells {
    double f1, f2;
    uint32_t id;
};
inline Cells cellNoise(Vec3 p, uint32_t seed) {
    double fx = std::floor(p.x), fy = std::floor(p.y), fz = std::floor(p.z);
    auto ix = int32_t(fx), iy = int32_t(fy), iz = int32_t(fz);
    Cells r{1e9, 1e9, 0};
    for (int a = -1; a <= 1; ++a)
        for (int b = -1; b <= 1; ++b)
            for (int d = -1; d <= 1; ++d) {
                uint32_t h = hash3(ix + a, iy + b, iz + d, seed);
                Vec3 q{fx + a + unit(h), fy + b + unit(hash32(h)), fz + d + unit(hash32(h + 1))};
                double dist = length(q - p);
                if (dist < r.f1) {
                    r.f2 = r.f1;
                    r.f1 = dist;
                    r.id = h;
                } else if (dist < r.f2) {
                    r.f2 = dist;
                }
            }
    return r;
}

} // namespace quillmere::demon

#endif
