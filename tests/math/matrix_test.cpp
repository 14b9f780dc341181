// SPDX-License-Identifier: MIT
#include "compare.h"
#include "math/matrixUtil.h"

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace {

// 51 degrees is one of the whole-degree angles at which a conversion done in float rather
// than double rounds to a different float, and so to different sines, cosines and tangents.
constexpr float kOddDegrees = 51.0f;

float applyRadians(float deg) {
    return static_cast<float>(static_cast<double>(deg) * 0.017453292519943295);
}

float axisAngleRadians(float deg) {
    return static_cast<float>((static_cast<double>(deg) * 3.141592653589793) / 180.0);
}

Mat4 filled(float v) {
    Mat4 m;
    m.fill(v);
    return m;
}

// A general matrix with no zero, no repeated value and a non-affine bottom row.
Mat4 general() {
    return {0.9f,   -0.3f, 0.2f, 0.05f, 0.4f, 1.1f,  -0.6f, -0.02f,
            -0.25f, 0.7f,  1.3f, 0.01f, 2.0f, -3.0f, 5.0f,  1.2f};
}

Mat4 multiplied(const Mat4& lhs, const Mat4& rhs) {
    Mat4 r;
    mtxMultiply(r.data(), lhs.data(), rhs.data());
    return r;
}

// The axis-angle rotation written out term by term.
Mat4 referenceRotate(float deg, float x, float y, float z) {
    const float t = axisAngleRadians(deg);
    const float s = libSin(t), c = libCos(t), k = 1.0f - c;
    const float n = 1.0f / sqrtf(x * x + y * y + z * z);
    x = x * n;
    y = y * n;
    z = z * n;
    Mat4 m{};
    m[0] = x * x + c * (1.0f - x * x);
    m[1] = x * y * k + z * s;
    m[2] = z * x * k - y * s;
    m[4] = x * y * k - z * s;
    m[5] = y * y + c * (1.0f - y * y);
    m[6] = y * z * k + x * s;
    m[8] = z * x * k + y * s;
    m[9] = y * z * k - x * s;
    m[10] = z * z + c * (1.0f - z * z);
    m[15] = 1.0f;
    return m;
}

Mat4 referencePerspective(float fov, float aspect, float n, float f) {
    const float h = static_cast<float>((static_cast<double>(fov) * 0.017453292519943295) / 2.0);
    const float g = 1.0f / libTan(h);
    Mat4 m{};
    m[0] = g / aspect;
    m[5] = g;
    m[10] = (f + n) / (n - f);
    m[11] = -1.0f;
    m[14] = (2.0f * f * n) / (n - f);
    return m;
}

// Gauss-Jordan on the transposed source exactly as the steps go, indices in the column-major
// layout (row r, column c at 4 * c + r): an independent route to the same bits.
Mat4 referenceInvert(const Mat4& src) {
    Mat4 t;
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 4; ++r) {
            t[4 * c + r] = src[4 * r + c];
        }
    }
    Mat4 res = identity4();
    for (int i = 0; i < 4; ++i) {
        int p = i;
        float v = t[4 * i + i];
        for (int j = i + 1; j < 4; ++j) {
            if (std::fabs(t[4 * i + j]) > std::fabs(v)) {
                p = j;
                v = t[4 * i + j];
            }
        }
        if (p != i) {
            for (int k = 0; k < 4; ++k) {
                std::swap(t[4 * k + i], t[4 * k + p]);
                std::swap(res[4 * k + i], res[4 * k + p]);
            }
        }
        if (v == 0.0f) {
            return identity4();
        }
        const float inv = 1.0f / v;
        for (int k = 0; k < 4; ++k) {
            t[4 * k + i] *= inv;
            res[4 * k + i] *= inv;
        }
        for (int r = 0; r < 4; ++r) {
            if (r == i) {
                continue;
            }
            const float f = t[4 * i + r];
            for (int k = 0; k < 4; ++k) {
                t[4 * k + r] -= t[4 * k + i] * f;
                res[4 * k + r] -= res[4 * k + i] * f;
            }
        }
    }
    return res;
}

Mat4 transposed(const Mat4& m) {
    Mat4 r;
    for (int c = 0; c < 4; ++c) {
        for (int row = 0; row < 4; ++row) {
            r[4 * c + row] = m[4 * row + c];
        }
    }
    return r;
}

// Loaders write all sixteen elements whatever the array held, so each case runs on an array
// of leftovers (NaN) and on a zeroed one.
TEST(MatrixLoad, WritesEveryElement) {
    const float c = libCos(0.5f), s = libSin(0.5f);
    Mat4 translate = identity4();
    translate[12] = 1;
    translate[13] = 2;
    translate[14] = 3;
    struct Case {
        std::string name;
        std::function<void(float*)> load;
        Mat4 want;
    };
    const std::vector<Case> cases = {
        {"identity", [](float* m) { mtxLoadIdentity(m); }, identity4()},
        {"translate", [](float* m) { mtxLoadTranslate(m, 1, 2, 3); }, translate},
        {"scale",
         [](float* m) { mtxLoadScale(m, 2, -3, 0.5f); },
         {2, 0, 0, 0, 0, -3, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 1}},
        {"rotateX",
         [](float* m) { mtxLoadRotateX(m, 0.5f); },
         {1, 0, 0, 0, 0, c, s, 0, 0, -s, c, 0, 0, 0, 0, 1}},
        {"rotateY",
         [](float* m) { mtxLoadRotateY(m, 0.5f); },
         {c, 0, s, 0, 0, 1, 0, 0, -s, 0, c, 0, 0, 0, 0, 1}},
        {"rotateZ",
         [](float* m) { mtxLoadRotateZ(m, 0.5f); },
         {c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}},
        {"rotate general", [](float* m) { mtxLoadRotate(m, kOddDegrees, 0.7f, 0.3f, 1.0f); },
         referenceRotate(kOddDegrees, 0.7f, 0.3f, 1.0f)},
        {"rotate negative angle", [](float* m) { mtxLoadRotate(m, -200.0f, -1.0f, 2.0f, -0.5f); },
         referenceRotate(-200.0f, -1.0f, 2.0f, -0.5f)},
        {"perspective", [](float* m) { mtxLoadPerspective(m, 90, 1.5f, 1, 100); },
         referencePerspective(90, 1.5f, 1, 100)},
        {"perspective odd angle",
         [](float* m) { mtxLoadPerspective(m, kOddDegrees, 0.75f, 0.1f, 1000); },
         referencePerspective(kOddDegrees, 0.75f, 0.1f, 1000)},
        // (2 * far) * near: the doubled far distance overflows first.
        {"perspective far overflowing when doubled",
         [](float* m) { mtxLoadPerspective(m, 60, 1, 0.5f, 3e38f); },
         referencePerspective(60, 1, 0.5f, 3e38f)},
        {"orthographic",
         [](float* m) { mtxLoadOrthographic(m, -1, 3, -2, 4, 1, 10); },
         {0.5f, 0, 0, 0, 0, 2.0f / 6.0f, 0, 0, 0, 0, -2.0f / 9.0f, 0, -0.5f, -2.0f / 6.0f,
          -11.0f / 9.0f, 1}},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        for (float leftover : {kNaN, 0.0f}) {
            Mat4 m = filled(leftover);
            tc.load(m.data());
            EXPECT_TRUE(bitsEqual(m, tc.want));
        }
    }
}

TEST(MatrixLoad, ProjectionsMatchTheirClosedForms) {
    Mat4 p;
    mtxLoadPerspective(p.data(), 90, 1.5f, 1, 100);
    EXPECT_TRUE(near(
        p, {2.0f / 3.0f, 0, 0, 0, 0, 1, 0, 0, 0, 0, -101.0f / 99.0f, -1, 0, 0, -200.0f / 99.0f, 0},
        1e-6f));
    // A point at the near distance on the axis lands on depth -1, one at the far distance on 1.
    for (auto [z, depth] : {std::pair{-1.0f, -1.0f}, std::pair{-100.0f, 1.0f}}) {
        const float clipZ = p[10] * z + p[14];
        const float clipW = p[11] * z;
        EXPECT_NEAR(clipZ / clipW, depth, 1e-5f);
    }
}

// The degree conversions as written, in double: (deg * pi) / 180 for the axis-angle rotation
// (about z, element 0 is the cosine and element 1 the sine of exactly that float) and
// (fov * pi/180) / 2 for the perspective (element 5 is 1 / tan of it), over whole and quarter
// degrees and a spread of float bit patterns across the whole range.
TEST(MatrixLoad, DegreeConversionsAsWritten) {
    std::vector<float> angles;
    for (int q = -4 * 720; q <= 4 * 720; ++q) {
        angles.push_back(static_cast<float>(q) / 4.0f);
    }
    for (std::uint64_t bits = 0; bits < (1ull << 32); bits += 65521) {
        const float deg = std::bit_cast<float>(static_cast<std::uint32_t>(bits));
        if (std::isfinite(deg)) {
            angles.push_back(deg);
        }
    }
    int mismatches = 0;
    for (float deg : angles) {
        const float t = axisAngleRadians(deg);
        const float h = static_cast<float>((static_cast<double>(deg) * 0.017453292519943295) / 2.0);
        Mat4 rot, persp;
        mtxLoadRotate(rot.data(), deg, 0, 0, 1);
        mtxLoadPerspective(persp.data(), deg, 1, 1, 2);
        // Values, not bits: the sine arrives as 0 + s, which turns a -0 into 0.
        if (!sameValue(rot[0], libCos(t)) || !sameValue(rot[1], libSin(t)) ||
            !sameBits(persp[5], 1.0f / libTan(h))) {
            ADD_FAILURE() << std::setprecision(9) << "angle " << deg;
            if (++mismatches == 5) {
                break;
            }
        }
    }
}

// The axis length does not matter, and the axis-angle rotation about z turns like the
// single-axis loader.
TEST(MatrixLoad, RotateIgnoresAxisLength) {
    Mat4 unit, twice, single;
    mtxLoadRotate(unit.data(), 30, 0, 0, 1);
    mtxLoadRotate(twice.data(), 30, 0, 0, 2);
    mtxLoadRotateZ(single.data(), axisAngleRadians(30));
    EXPECT_TRUE(near(twice, unit, 1e-6f));
    EXPECT_TRUE(near(single, unit, 1e-6f));
    // About y the single-axis loader turns the other way.
    Mat4 y, yNegated;
    mtxLoadRotate(y.data(), -30, 0, 1, 0);
    mtxLoadRotateY(yNegated.data(), axisAngleRadians(30));
    EXPECT_TRUE(near(yNegated, y, 1e-6f));
}

// Degenerate arguments are not checked: they yield infinities or NaNs where the zero divides,
// and leave the structural elements alone.
TEST(MatrixLoad, DegenerateArgumentsYieldNonFiniteElements) {
    Mat4 m;
    mtxLoadRotate(m.data(), 30, 0, 0, 0);
    for (int i : {0, 1, 2, 4, 5, 6, 8, 9, 10}) {
        EXPECT_TRUE(std::isnan(m[i])) << i;
    }
    for (int i : {3, 7, 11, 12, 13, 14}) {
        EXPECT_TRUE(sameBits(m[i], 0.0f)) << i;
    }
    EXPECT_EQ(m[15], 1.0f);

    mtxLoadPerspective(m.data(), 60, 1, 5, 5);
    EXPECT_FALSE(std::isfinite(m[10]));
    EXPECT_FALSE(std::isfinite(m[14]));
    mtxLoadPerspective(m.data(), 60, 0, 1, 5);
    EXPECT_FALSE(std::isfinite(m[0]));
    mtxLoadPerspective(m.data(), 0, 1, 1, 5);
    EXPECT_FALSE(std::isfinite(m[5]));

    mtxLoadOrthographic(m.data(), 2, 2, -1, 1, 1, 10);
    EXPECT_FALSE(std::isfinite(m[0]));
    EXPECT_FALSE(std::isfinite(m[12]));
    mtxLoadOrthographic(m.data(), -1, 1, 3, 3, 4, 4);
    EXPECT_FALSE(std::isfinite(m[5]));
    EXPECT_FALSE(std::isfinite(m[10]));
}

float referenceSgn(float v) {
    return v > 0 ? 1.0f : (v < 0 ? -1.0f : 0.0f);
}

Mat4 referenceOblique(const Mat4& src, const std::array<float, 4>& plane) {
    Mat4 m = src;
    const float q[4] = {(referenceSgn(plane[0]) + m[8]) / m[0],
                        (referenceSgn(plane[1]) + m[9]) / m[5], -1.0f, (1.0f + m[10]) / m[14]};
    const float d = plane[0] * q[0] + plane[1] * q[1] + plane[2] * q[2] + plane[3] * q[3];
    m[2] = plane[0] * (2.0f / d);
    m[6] = plane[1] * (2.0f / d);
    m[10] = plane[2] * (2.0f / d) + 1.0f;
    m[14] = plane[3] * (2.0f / d);
    return m;
}

// The clip plane replaces the near plane: a point on it lands at depth -1.
TEST(MatrixOblique, ReplacesTheNearPlaneByTheClipPlane) {
    Mat4 proj;
    mtxLoadPerspective(proj.data(), 90, 1, 1, 100);
    const std::array<float, 4> planes[] = {
        {0, 1, 0, -2},
        {0.3f, -0.8f, 0.2f, -1.5f},
        {-0.6f, 0.5f, 0.1f, -3.0f},
        {0.37f, -0.81f, 0.23f, -1.7f},
    };
    for (const auto& plane : planes) {
        const Mat4 want = referenceOblique(proj, plane);
        Mat4 third = filled(kNaN);
        mtxModifyObliqueProjection(third.data(), proj.data(), plane.data());
        EXPECT_TRUE(bitsEqual(third, want));
        Mat4 inPlace = proj;
        mtxModifyObliqueProjection(inPlace.data(), inPlace.data(), plane.data());
        EXPECT_TRUE(bitsEqual(inPlace, want));

        // A point on the plane in front of the eye: pick x and z, solve for y.
        const float x = 0.4f, z = -6.0f;
        const float y = -(plane[0] * x + plane[2] * z + plane[3]) / plane[1];
        const float clipZ = want[2] * x + want[6] * y + want[10] * z + want[14];
        const float clipW = want[3] * x + want[7] * y + want[11] * z + want[15];
        EXPECT_NEAR(clipZ / clipW, -1.0f, 1e-4f);
    }
    Mat4 m;
    mtxModifyObliqueProjection(m.data(), proj.data(), planes[0].data());
    EXPECT_TRUE(
        near(m, {1, 0, 0, 0, 0, 1, 2.0f / 0.98f, 0, 0, 0, 1, -1, 0, 0, -4.0f / 0.98f, 0}, 1e-5f));

    // An all-zero plane makes d = 0, which is not caught: 0 * (2 / 0) is NaN.
    const std::array<float, 4> flat = {0, 0, 0, 0};
    mtxModifyObliqueProjection(m.data(), proj.data(), flat.data());
    EXPECT_TRUE(std::isnan(m[2]) && std::isnan(m[14]));
}

// Every element summed left to right in index order; the 1e8 column loses the small terms
// only in that order.
TEST(MatrixMultiply, SumsLeftToRight) {
    const Mat4 a = general();
    const Mat4 b = {1e8f, 1, -1e8f, 1, 0.5f, -0.25f, 2, 4, 3, 1e-3f, -7, 0.1f, -1, 2, 0.3f, 9};
    const Mat4 pairs[][2] = {{a, b}, {b, a}, {a, general()}};
    for (const auto& pr : pairs) {
        Mat4 want;
        for (int c = 0; c < 4; ++c) {
            for (int r = 0; r < 4; ++r) {
                want[4 * c + r] = pr[0][r] * pr[1][4 * c] + pr[0][4 + r] * pr[1][4 * c + 1] +
                                  pr[0][8 + r] * pr[1][4 * c + 2] +
                                  pr[0][12 + r] * pr[1][4 * c + 3];
            }
        }
        EXPECT_TRUE(bitsEqual(multiplied(pr[0], pr[1]), want));
    }
    EXPECT_TRUE(valuesEqual(multiplied(identity4(), a), a));
    EXPECT_TRUE(valuesEqual(multiplied(a, identity4()), a));
}

// projection * model-view applied to a point is the projection applied after the model-view.
TEST(MatrixMultiply, LeftOperandActsLast) {
    Mat4 proj, mv;
    mtxLoadPerspective(proj.data(), 60, 1.5f, 0.5f, 50);
    mtxLoadTranslate(mv.data(), 1, -2, -8);
    mtxRotateXApply(mv.data(), 20);
    const Mat4 mvp = multiplied(proj, mv);
    const float p[4] = {0.3f, 0.7f, -1.1f, 1};
    auto apply = [](const Mat4& m, const float* v) {
        std::array<float, 4> out{};
        for (int r = 0; r < 4; ++r) {
            out[r] = m[r] * v[0] + m[4 + r] * v[1] + m[8 + r] * v[2] + m[12 + r] * v[3];
        }
        return out;
    };
    const auto eye = apply(mv, p);
    EXPECT_TRUE(near(apply(mvp, p), apply(proj, eye.data()), 1e-5f));
}

TEST(MatrixTranspose, InPlaceAndIntoThirdArray) {
    const Mat4 m = general();
    Mat4 third = filled(kNaN);
    mtxTranspose(third.data(), m.data());
    EXPECT_TRUE(bitsEqual(third, transposed(m)));
    Mat4 inPlace = m;
    mtxTranspose(inPlace.data(), inPlace.data());
    EXPECT_TRUE(bitsEqual(inPlace, transposed(m)));
}

// The result is the transpose of the inverse, or the identity when a pivot is exactly 0.
TEST(MatrixInvert, TransposedInverseOrIdentity) {
    Mat4 translate;
    mtxLoadTranslate(translate.data(), 1, 2, 3);
    Mat4 translateWant = identity4();
    translateWant[3] = -1;
    translateWant[7] = -2;
    translateWant[11] = -3;
    Mat4 rotated;
    mtxLoadRotate(rotated.data(), kOddDegrees, 0.7f, 0.3f, 1.0f);
    mtxTranslateApply(rotated.data(), 4, -5, 6);
    Mat4 proj;
    mtxLoadPerspective(proj.data(), 60, 1.5f, 0.5f, 50);

    struct Case {
        const char* name;
        Mat4 src;
        bool singular;
    };
    const Case cases[] = {
        {"identity", identity4(), false},
        {"translation", translate, false},
        {"general", general(), false},
        {"rigid", rotated, false},
        {"perspective", proj, false},
        // Equal magnitudes in a pivot column: the lower row must win.
        {"pivot tie", {2, -2, 1, 0, 1, 1, 3, 2, -2, 2, 0, 1, 4, 1, 1, 3}, false},
        {"permutation", {0, 1, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 1, 0}, false},
        {"zero column", {1, 2, 3, 4, 0, 0, 0, 0, 5, 6, 7, 8, 9, 1, 2, 3}, true},
        {"equal columns", {4, 3, 2, 1, 1, 5, 2, 7, 4, 3, 2, 1, 3, 1, 4, 1}, true},
        // Singular too, but scaling by 1 / 5 leaves v * (1 / v) * v != v, so no pivot comes
        // out exactly 0 and the elimination runs on into huge elements: there is no tolerance.
        {"equal columns, inexact pivot", {1, 2, 3, 4, 5, 6, 7, 8, 1, 2, 3, 4, 2, 7, 1, 8}, false},
        {"equal rows", {1, 1, 3, 4, 2, 2, 7, 1, 3, 3, 1, 2, 4, 4, 8, 5}, true},
        {"zero matrix", filled(0.0f), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Mat4 want = c.singular ? identity4() : referenceInvert(c.src);
        Mat4 third = filled(kNaN);
        mtxInvert(third.data(), c.src.data());
        EXPECT_TRUE(bitsEqual(third, want));
        Mat4 inPlace = c.src;
        mtxInvert(inPlace.data(), inPlace.data());
        EXPECT_TRUE(bitsEqual(inPlace, want));
        if (!c.singular && std::string(c.name).find("inexact") == std::string::npos) {
            // The transposed result times the source is the identity within rounding.
            EXPECT_TRUE(near(multiplied(transposed(third), c.src), identity4(), 1e-5f));
        }
    }
    Mat4 t;
    mtxInvert(t.data(), translate.data());
    EXPECT_TRUE(bitsEqual(t, translateWant));
}

// Non-finite elements are not caught: a NaN pivot spreads NaN through every element, an
// infinite one scales its row by 1 / inf = 0.
TEST(MatrixInvert, NonFiniteInputIsNotCaught) {
    for (float bad : {kNaN, std::numeric_limits<float>::infinity()}) {
        Mat4 m = general();
        m[5] = bad;
        Mat4 r;
        mtxInvert(r.data(), m.data());
        EXPECT_TRUE(bitsEqual(r, referenceInvert(m)));
        if (std::isnan(bad)) {
            EXPECT_TRUE(bitsEqual(r, filled(kNaN)));
        }
    }
}

TEST(MatrixApply, TranslateAndScale) {
    Mat4 m = identity4();
    mtxTranslateApply(m.data(), 1, 2, 3);
    Mat4 loaded;
    mtxLoadTranslate(loaded.data(), 1, 2, 3);
    EXPECT_TRUE(bitsEqual(m, loaded));

    // With a non-affine bottom row only the translation column's top three change.
    const Mat4 g = general();
    m = g;
    mtxTranslateApply(m.data(), 0.3f, -1.5f, 2.5f);
    Mat4 want = g;
    for (int r = 0; r < 3; ++r) {
        want[12 + r] = g[12 + r] + (g[r] * 0.3f + g[4 + r] * -1.5f + g[8 + r] * 2.5f);
    }
    EXPECT_TRUE(bitsEqual(m, want));
    EXPECT_EQ(m[15], g[15]);

    m = identity4();
    mtxScaleApply(m.data(), 1, -1, 1);
    EXPECT_TRUE(valuesEqual(m, {1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}));
    m = g;
    mtxScaleApply(m.data(), 2, 3, 5);
    want = g;
    for (int r = 0; r < 4; ++r) {
        want[r] *= 2;
        want[4 + r] *= 3;
        want[8 + r] *= 5;
    }
    EXPECT_TRUE(bitsEqual(m, want));
    EXPECT_EQ(m[11], g[11] * 5);
}

struct AxisCase {
    const char* name;
    void (*apply)(float*, float);
    int a, b; // the two columns (Apply) or rows (Matrix) that turn
};

const AxisCase kApplyCases[] = {
    {"X", mtxRotateXApply, 1, 2},
    {"Y", mtxRotateYApply, 0, 2},
    {"Z", mtxRotateZApply, 0, 1},
};

// M * R: column a becomes c * A + s * B, column b becomes c * B - s * A, with the angle
// converted in double.
Mat4 referenceRotateColumns(const Mat4& m, int a, int b, float deg) {
    const float t = applyRadians(deg);
    const float c = libCos(t), s = libSin(t);
    Mat4 r = m;
    for (int row = 0; row < 4; ++row) {
        r[4 * a + row] = c * m[4 * a + row] + s * m[4 * b + row];
        r[4 * b + row] = c * m[4 * b + row] - s * m[4 * a + row];
    }
    return r;
}

TEST(MatrixApply, SingleAxisRotations) {
    for (const AxisCase& ac : kApplyCases) {
        SCOPED_TRACE(ac.name);
        for (float deg : {kOddDegrees, -37.5f, 90.0f}) {
            Mat4 m = general();
            ac.apply(m.data(), deg);
            EXPECT_TRUE(bitsEqual(m, referenceRotateColumns(general(), ac.a, ac.b, deg)));
        }
    }
    Mat4 x = identity4();
    mtxRotateXApply(x.data(), 90);
    EXPECT_NEAR(x[6], 1.0f, 1e-6f);
    EXPECT_NEAR(x[9], -1.0f, 1e-6f);
    Mat4 y = identity4();
    mtxRotateYApply(y.data(), 90);
    EXPECT_NEAR(y[2], 1.0f, 1e-6f);
    EXPECT_NEAR(y[8], -1.0f, 1e-6f);
}

// An axis along a coordinate axis (or none) takes the single-axis path whatever its sign or
// length; anything else takes the axis-angle elements.
TEST(MatrixApply, RotateChoosesItsPathByExactZeros) {
    struct Case {
        float x, y, z;
        int a, b; // the single-axis columns, or -1 for the general formula
    };
    const Case cases[] = {
        {0, 0, 0, 1, 2},         {1, 0, 0, 1, 2},       {-1, 0, 0, 1, 2},       {0, -0.0f, 0, 1, 2},
        {0, 1, 0, 0, 2},         {0, -3, 0, 0, 2},      {0, 0, 2, 0, 1},        {0, 0, -1, 0, 1},
        {0.7f, 0.3f, 1, -1, -1}, {0, 1, 1e-4f, -1, -1}, {1e-30f, 0, 1, -1, -1},
    };
    const Mat4 g = general();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "axis " << c.x << ", " << c.y << ", " << c.z);
        Mat4 m = g;
        mtxRotateApply(m.data(), kOddDegrees, c.x, c.y, c.z);
        Mat4 want;
        if (c.a >= 0) {
            want = referenceRotateColumns(g, c.a, c.b, kOddDegrees);
        } else {
            const Mat4 rot = referenceRotate(kOddDegrees, c.x, c.y, c.z);
            want = g;
            for (int r = 0; r < 4; ++r) {
                const float a = g[r], b = g[4 + r], d = g[8 + r];
                want[r] = a * rot[0] + b * rot[1] + d * rot[2];
                want[4 + r] = a * rot[4] + b * rot[5] + d * rot[6];
                want[8 + r] = a * rot[8] + b * rot[9] + d * rot[10];
            }
        }
        EXPECT_TRUE(bitsEqual(m, want));
        EXPECT_FALSE(anyNaN(m));
    }
    // The y shortcut and the general formula turn in nearly opposite senses.
    Mat4 shortcut = identity4(), tilted = identity4();
    mtxRotateApply(shortcut.data(), 30, 0, 1, 0);
    mtxRotateApply(tilted.data(), 30, 0, 1, 1e-4f);
    EXPECT_NEAR(shortcut[2], 0.5f, 1e-4f);
    EXPECT_NEAR(tilted[2], -0.5f, 1e-4f);
    // The general case is M * R with R the axis-angle loader's matrix.
    Mat4 rot, viaProduct;
    mtxLoadRotate(rot.data(), kOddDegrees, 0.7f, 0.3f, 1);
    viaProduct = multiplied(g, rot);
    Mat4 m = g;
    mtxRotateApply(m.data(), kOddDegrees, 0.7f, 0.3f, 1);
    EXPECT_TRUE(valuesEqual(m, viaProduct));
}

TEST(MatrixLeft, TranslateAndScale) {
    const Mat4 g = general();
    Mat4 m = g;
    mtxTranslateMatrix(m.data(), 0.3f, -1.5f, 2.5f);
    Mat4 want = g;
    for (int k = 0; k < 4; ++k) {
        const float w = g[4 * k + 3];
        want[4 * k] = g[4 * k] + 0.3f * w;
        want[4 * k + 1] = g[4 * k + 1] + -1.5f * w;
        want[4 * k + 2] = g[4 * k + 2] + 2.5f * w;
    }
    EXPECT_TRUE(bitsEqual(m, want));
    Mat4 t;
    mtxLoadTranslate(t.data(), 0.3f, -1.5f, 2.5f);
    EXPECT_TRUE(near(m, multiplied(t, g), 1e-6f));

    m = g;
    mtxScaleMatrix(m.data(), 2, 3, 5);
    want = g;
    for (int k = 0; k < 4; ++k) {
        want[4 * k] *= 2;
        want[4 * k + 1] *= 3;
        want[4 * k + 2] *= 5;
    }
    EXPECT_TRUE(bitsEqual(m, want));
}

// R * M with the single-axis loader's R, angle in radians, and the axis-angle R * M through a
// temporary (so M's old values are used throughout).
TEST(MatrixLeft, RotationsEqualTheProductWithTheLoader) {
    const struct {
        const char* name;
        void (*rotate)(float*, float);
        void (*load)(float*, float);
    } cases[] = {
        {"X", mtxRotateXMatrix, mtxLoadRotateX},
        {"Y", mtxRotateYMatrix, mtxLoadRotateY},
        {"Z", mtxRotateZMatrix, mtxLoadRotateZ},
    };
    const Mat4 g = general();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (float rad : {0.5f, -2.2f}) {
            Mat4 m = g;
            c.rotate(m.data(), rad);
            Mat4 r;
            c.load(r.data(), rad);
            EXPECT_TRUE(valuesEqual(m, multiplied(r, g)));
        }
    }
    Mat4 rot;
    mtxLoadRotate(rot.data(), kOddDegrees, 0.7f, 0.3f, 1);
    Mat4 m = identity4();
    mtxRotateMatrix(m.data(), kOddDegrees, 0.7f, 0.3f, 1);
    EXPECT_TRUE(valuesEqual(m, rot));
    m = g;
    mtxRotateMatrix(m.data(), kOddDegrees, 0.7f, 0.3f, 1);
    EXPECT_TRUE(bitsEqual(m, multiplied(rot, g)));
}

} // namespace
