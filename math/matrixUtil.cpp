// SPDX-License-Identifier: MIT
#include "math/matrixUtil.h"

#include "vectorInline.h"

#include <math.h>
#include <string.h>

// Results are fixed to the operation: single precision, sums evaluated left to right as
// written, no contraction into fused multiply-adds. Degree-to-radian conversions are done in
// double and rounded to float once (done in float they round twice and miss the nearest float
// for many whole-degree angles).
//
// Where a loop runs the same arithmetic over four adjacent elements it is written on 4-lane
// vectors: each lane performs exactly the scalar operations in the scalar order, so the bits
// are those of the plain loops, only computed side by side.
//
// Where sinf and cosf of one angle are both needed, GCC calls sincosf once instead, which must
// give exactly the bits of sinf and cosf. tests/math/float_sweep.cpp (math_float_sweep, built
// but not run by ctest) checks that over all 2^32 float inputs, NaNs included; it held with
// glibc 2.36 on x86-64 and on arm64. Run it on every new platform or C library.
//
// Shared work lives in the file-local helpers below (and the vector ones of vectorInline.h)
// rather than in calls from one exported function to another: such a call goes through the PLT
// and cannot be inlined.

namespace {

constexpr double kRadiansPerDegree = 0.017453292519943295;

// The axis-angle rotations convert as (deg * pi) / 180. For every one of the 2^32 float
// inputs that rounds to the same float as deg * (pi / 180) (NaN stays NaN; math_float_sweep
// checks it), so the division, four times the latency, is done as that multiplication.
inline float axisAngleRadians(float deg) {
    return static_cast<float>(static_cast<double>(deg) * kRadiansPerDegree);
}

// deg * (pi / 180), the form of the single-axis Apply functions.
inline float applyRadians(float deg) {
    return static_cast<float>(static_cast<double>(deg) * kRadiansPerDegree);
}

typedef float Lanes __attribute__((vector_size(16)));

inline Lanes load4(const float* p) {
    Lanes v;
    memcpy(&v, p, sizeof v);
    return v;
}

inline void store4(float* p, Lanes v) {
    memcpy(p, &v, sizeof v);
}

inline void swapLanes(Lanes& a, Lanes& b) {
    const Lanes saved = a;
    a = b;
    b = saved;
}

constexpr float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
constexpr float kIdentity3x3[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

inline void loadIdentity(float* mtx) {
    memcpy(mtx, kIdentity, sizeof kIdentity);
}

inline void loadIdentity3x3(float* mtx) {
    memcpy(mtx, kIdentity3x3, sizeof kIdentity3x3);
}

// The nine elements of the right-handed rotation about (x, y, z), as a column-major 3x3
// block: r[3 * c + row] is the 4x4 element 4 * c + row. The axis is normalised here; a zero
// axis gives NaN elements.
inline void axisAngleElements(float* r, float deg, float x, float y, float z) {
    const float t = axisAngleRadians(deg);
    const float s = sinf(t);
    const float c = cosf(t);
    const float k = 1.0f - c;
    const float n = 1.0f / sqrtf(x * x + y * y + z * z);
    x *= n;
    y *= n;
    z *= n;
    r[0] = x * x + c * (1.0f - x * x);
    r[1] = x * y * k + z * s;
    r[2] = z * x * k - y * s;
    r[3] = x * y * k - z * s;
    r[4] = y * y + c * (1.0f - y * y);
    r[5] = y * z * k + x * s;
    r[6] = z * x * k + y * s;
    r[7] = y * z * k - x * s;
    r[8] = z * z + c * (1.0f - z * z);
}

// The axis-angle rotation as a whole 4x4 matrix; nothing of what mtx held survives.
inline void loadRotate(float* mtx, float deg, float xAxis, float yAxis, float zAxis) {
    float r[9];
    axisAngleElements(r, deg, xAxis, yAxis, zAxis);
    mtx[0] = r[0];
    mtx[1] = r[1];
    mtx[2] = r[2];
    mtx[3] = 0.0f;
    mtx[4] = r[3];
    mtx[5] = r[4];
    mtx[6] = r[5];
    mtx[7] = 0.0f;
    mtx[8] = r[6];
    mtx[9] = r[7];
    mtx[10] = r[8];
    mtx[11] = 0.0f;
    mtx[12] = 0.0f;
    mtx[13] = 0.0f;
    mtx[14] = 0.0f;
    mtx[15] = 1.0f;
}

// ret = lhs * rhs, element 4 * c + r summed over k = 0..3 in order; a column of the result
// is the four rows side by side. The result is a third array by contract.
inline void multiply4(float* ret, const float* lhs, const float* rhs) {
    const Lanes l0 = load4(lhs);
    const Lanes l1 = load4(lhs + 4);
    const Lanes l2 = load4(lhs + 8);
    const Lanes l3 = load4(lhs + 12);
#pragma GCC unroll 4
    for (int c = 0; c < 4; ++c) {
        const float* b = rhs + 4 * c;
        store4(ret + 4 * c, l0 * b[0] + l1 * b[1] + l2 * b[2] + l3 * b[3]);
    }
}

// M becomes M * R for the single-axis rotation whose turning plane holds columns a and b:
// column a gets c * A + s * B and column b gets c * B - s * A.
inline void rotateColumns(float* mtx, int a, int b, float rad) {
    const float c = cosf(rad);
    const float s = sinf(rad);
    for (int r = 0; r < 4; ++r) {
        const float ca = mtx[4 * a + r];
        const float cb = mtx[4 * b + r];
        mtx[4 * a + r] = c * ca + s * cb;
        mtx[4 * b + r] = c * cb - s * ca;
    }
}

// M becomes R * M for the single-axis rotation whose turning plane holds rows a and b:
// row a gets c * A - s * B and row b gets s * A + c * B.
inline void rotateRows(float* mtx, int a, int b, float rad) {
    const float c = cosf(rad);
    const float s = sinf(rad);
    for (int k = 0; k < 4; ++k) {
        const float ra = mtx[4 * k + a];
        const float rb = mtx[4 * k + b];
        mtx[4 * k + a] = c * ra - s * rb;
        mtx[4 * k + b] = s * ra + c * rb;
    }
}

// One pivot column of mtxInvert's elimination on the rows of t, mirrored on inv; false when
// the pivot is exactly 0 (a singular matrix: no tolerance). The column is a template argument
// so that every lane index is a constant and the rows stay in registers. Every row operation
// runs on all four elements, the pivot's own column included, as the scalar elimination does.
template <int I>
inline bool eliminateColumn(Lanes (&t)[4], Lanes (&inv)[4]) {
    // Only a strictly larger magnitude takes over, so of equal ones the lower row wins.
    int p = I;
    float v = t[I][I];
#pragma GCC unroll 4
    for (int j = I + 1; j < 4; ++j) {
        const float candidate = t[j][I];
        if (fabsf(candidate) > fabsf(v)) {
            p = j;
            v = candidate;
        }
    }
    if (v == 0.0f) {
        return false;
    }
#pragma GCC unroll 4
    for (int j = I + 1; j < 4; ++j) {
        if (p == j) {
            swapLanes(t[I], t[j]);
            swapLanes(inv[I], inv[j]);
        }
    }
    const float scale = 1.0f / v;
    t[I] *= scale;
    inv[I] *= scale;
#pragma GCC unroll 4
    for (int r = 0; r < 4; ++r) {
        if (r != I) {
            const float f = t[r][I];
            t[r] -= t[I] * f;
            inv[r] -= inv[I] * f;
        }
    }
    return true;
}

} // namespace

// Private to the module: only the oblique projection needs it. 0, -0 and NaN give 0.
static float sgn(float v) {
    if (v > 0.0f) {
        return 1.0f;
    }
    if (v < 0.0f) {
        return -1.0f;
    }
    return 0.0f;
}

extern "C" {

void mtxLoadIdentity(float* mtx) {
    loadIdentity(mtx);
}

void mtxLoadTranslate(float* mtx, float xTrans, float yTrans, float zTrans) {
    loadIdentity(mtx);
    mtx[12] = xTrans;
    mtx[13] = yTrans;
    mtx[14] = zTrans;
}

void mtxLoadScale(float* mtx, float xScale, float yScale, float zScale) {
    loadIdentity(mtx);
    mtx[0] = xScale;
    mtx[5] = yScale;
    mtx[10] = zScale;
}

void mtxLoadRotateX(float* mtx, float rad) {
    const float c = cosf(rad);
    const float s = sinf(rad);
    loadIdentity(mtx);
    mtx[5] = c;
    mtx[6] = s;
    mtx[9] = -s;
    mtx[10] = c;
}

void mtxLoadRotateY(float* mtx, float rad) {
    // The same sign rule as X and Z (+s below the diagonal), which turns Y the other way
    // round from the axis-angle rotation about (0, 1, 0).
    const float c = cosf(rad);
    const float s = sinf(rad);
    loadIdentity(mtx);
    mtx[0] = c;
    mtx[2] = s;
    mtx[8] = -s;
    mtx[10] = c;
}

void mtxLoadRotateZ(float* mtx, float rad) {
    const float c = cosf(rad);
    const float s = sinf(rad);
    loadIdentity(mtx);
    mtx[0] = c;
    mtx[1] = s;
    mtx[4] = -s;
    mtx[5] = c;
}

void mtxLoadRotate(float* mtx, float deg, float xAxis, float yAxis, float zAxis) {
    loadRotate(mtx, deg, xAxis, yAxis, zAxis);
}

void mtxLoadPerspective(float* mtx, float fov, float aspect, float nearZ, float farZ) {
    // (fov * pi / 180) / 2 in double; halving is exact, so it folds into the constant.
    const float h = static_cast<float>(static_cast<double>(fov) * (kRadiansPerDegree / 2.0));
    const float f = 1.0f / tanf(h);
    const float depth = nearZ - farZ;
    for (int i = 0; i < 16; ++i) {
        mtx[i] = 0.0f;
    }
    mtx[0] = f / aspect;
    mtx[5] = f;
    mtx[10] = (farZ + nearZ) / depth;
    mtx[11] = -1.0f;
    mtx[14] = (2.0f * farZ * nearZ) / depth;
}

void mtxLoadOrthographic(float* mtx, float left, float right, float bottom, float top, float nearZ,
                         float farZ) {
    const float width = right - left;
    const float height = top - bottom;
    const float depth = farZ - nearZ;
    loadIdentity(mtx);
    mtx[0] = 2.0f / width;
    mtx[5] = 2.0f / height;
    mtx[10] = -2.0f / depth;
    mtx[12] = -(right + left) / width;
    mtx[13] = -(top + bottom) / height;
    mtx[14] = -(farZ + nearZ) / depth;
}

void mtxModifyObliqueProjection(float* mtx, const float* src, const float* plane) {
    // Every later read is from the copy, so mtx may be src.
    if (mtx != src) {
        memcpy(mtx, src, 16 * sizeof(float));
    }
    const float q[4] = {
        (sgn(plane[0]) + mtx[8]) / mtx[0],
        (sgn(plane[1]) + mtx[9]) / mtx[5],
        -1.0f,
        (1.0f + mtx[10]) / mtx[14],
    };
    const float scale = 2.0f / quillmere::vec::dot4(plane, q);
    const float e[4] = {plane[0] * scale, plane[1] * scale, plane[2] * scale, plane[3] * scale};
    mtx[2] = e[0];
    mtx[6] = e[1];
    mtx[10] = e[2] + 1.0f;
    mtx[14] = e[3];
}

void mtxMultiply(float* ret, const float* lhs, const float* rhs) {
    multiply4(ret, lhs, rhs);
}

void mtxTranspose(float* mtx, const float* src) {
    for (int i = 0; i < 4; ++i) {
        mtx[5 * i] = src[5 * i];
    }
    for (int c = 0; c < 4; ++c) {
        for (int r = c + 1; r < 4; ++r) {
            const float saved = src[4 * c + r];
            mtx[4 * c + r] = src[4 * r + c];
            mtx[4 * r + c] = saved;
        }
    }
}

void mtxInvert(float* mtx, const float* src) {
    // Gauss-Jordan elimination with partial pivoting on T, the transpose of the source, with
    // the result R starting as the identity. Row i of T is column i of the source, so both
    // are held by rows, one 4-lane vector per row: t[i][k] is T's element in row i and column
    // k, inv[i][k] is R's. mtx is written only at the end, so it may be src.
    Lanes t[4] = {load4(src), load4(src + 4), load4(src + 8), load4(src + 12)};
    Lanes inv[4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    if (!(eliminateColumn<0>(t, inv) && eliminateColumn<1>(t, inv) && eliminateColumn<2>(t, inv) &&
          eliminateColumn<3>(t, inv))) {
        loadIdentity(mtx);
        return;
    }
    // R is the inverse of T, that is the transpose of the source's inverse; its rows are
    // mtx's rows, so transpose them into mtx's columns.
    const Lanes lo01 = __builtin_shufflevector(inv[0], inv[1], 0, 4, 1, 5);
    const Lanes hi01 = __builtin_shufflevector(inv[0], inv[1], 2, 6, 3, 7);
    const Lanes lo23 = __builtin_shufflevector(inv[2], inv[3], 0, 4, 1, 5);
    const Lanes hi23 = __builtin_shufflevector(inv[2], inv[3], 2, 6, 3, 7);
    store4(mtx, __builtin_shufflevector(lo01, lo23, 0, 1, 4, 5));
    store4(mtx + 4, __builtin_shufflevector(lo01, lo23, 2, 3, 6, 7));
    store4(mtx + 8, __builtin_shufflevector(hi01, hi23, 0, 1, 4, 5));
    store4(mtx + 12, __builtin_shufflevector(hi01, hi23, 2, 3, 6, 7));
}

void mtxTranslateApply(float* mtx, float xTrans, float yTrans, float zTrans) {
    // Index 15 is left alone: this is M * T only while the bottom row is (0, 0, 0, w).
    for (int r = 0; r < 3; ++r) {
        mtx[12 + r] += mtx[r] * xTrans + mtx[4 + r] * yTrans + mtx[8 + r] * zTrans;
    }
}

void mtxScaleApply(float* mtx, float xScale, float yScale, float zScale) {
    for (int r = 0; r < 4; ++r) {
        mtx[r] *= xScale;
        mtx[4 + r] *= yScale;
        mtx[8 + r] *= zScale;
    }
}

void mtxRotateXApply(float* mtx, float deg) {
    rotateColumns(mtx, 1, 2, applyRadians(deg));
}

void mtxRotateYApply(float* mtx, float deg) {
    rotateColumns(mtx, 0, 2, applyRadians(deg));
}

void mtxRotateZApply(float* mtx, float deg) {
    rotateColumns(mtx, 0, 1, applyRadians(deg));
}

void mtxRotateApply(float* mtx, float deg, float xAxis, float yAxis, float zAxis) {
    // An axis along one coordinate axis (or no axis at all) takes the single-axis path, which
    // always turns about the positive axis and, for Y, follows the single-axis sign rule.
    if (yAxis == 0.0f && zAxis == 0.0f) {
        rotateColumns(mtx, 1, 2, applyRadians(deg));
        return;
    }
    if (xAxis == 0.0f && zAxis == 0.0f) {
        rotateColumns(mtx, 0, 2, applyRadians(deg));
        return;
    }
    if (xAxis == 0.0f && yAxis == 0.0f) {
        rotateColumns(mtx, 0, 1, applyRadians(deg));
        return;
    }
    float e[9];
    axisAngleElements(e, deg, xAxis, yAxis, zAxis);
    for (int r = 0; r < 4; ++r) {
        const float a = mtx[r];
        const float b = mtx[4 + r];
        const float d = mtx[8 + r];
        mtx[r] = a * e[0] + b * e[1] + d * e[2];
        mtx[4 + r] = a * e[3] + b * e[4] + d * e[5];
        mtx[8 + r] = a * e[6] + b * e[7] + d * e[8];
    }
}

void mtxTranslateMatrix(float* mtx, float xTrans, float yTrans, float zTrans) {
    for (int k = 0; k < 4; ++k) {
        const float w = mtx[4 * k + 3];
        mtx[4 * k] += xTrans * w;
        mtx[4 * k + 1] += yTrans * w;
        mtx[4 * k + 2] += zTrans * w;
    }
}

void mtxScaleMatrix(float* mtx, float xScale, float yScale, float zScale) {
    for (int k = 0; k < 4; ++k) {
        mtx[4 * k] *= xScale;
        mtx[4 * k + 1] *= yScale;
        mtx[4 * k + 2] *= zScale;
    }
}

void mtxRotateXMatrix(float* mtx, float rad) {
    rotateRows(mtx, 1, 2, rad);
}

void mtxRotateYMatrix(float* mtx, float rad) {
    rotateRows(mtx, 0, 2, rad);
}

void mtxRotateZMatrix(float* mtx, float rad) {
    rotateRows(mtx, 0, 1, rad);
}

void mtxRotateMatrix(float* mtx, float deg, float xAxis, float yAxis, float zAxis) {
    float rot[16];
    loadRotate(rot, deg, xAxis, yAxis, zAxis);
    float product[16];
    multiply4(product, rot, mtx);
    memcpy(mtx, product, sizeof product);
}

void mtx3x3LoadIdentity(float* mtx) {
    loadIdentity3x3(mtx);
}

void mtx3x3FromTopLeftOf4x4(float* mtx, const float* src) {
    for (int c = 0; c < 3; ++c) {
        for (int r = 0; r < 3; ++r) {
            mtx[3 * c + r] = src[4 * c + r];
        }
    }
}

void mtx3x3Transpose(float* mtx, const float* src) {
    for (int i = 0; i < 3; ++i) {
        mtx[4 * i] = src[4 * i];
    }
    for (int c = 0; c < 3; ++c) {
        for (int r = c + 1; r < 3; ++r) {
            const float saved = src[3 * c + r];
            mtx[3 * c + r] = src[3 * r + c];
            mtx[3 * r + c] = saved;
        }
    }
}

void mtx3x3Invert(float* mtx, const float* src) {
    const float* s = src;
    const float det = s[0] * (s[4] * s[8] - s[7] * s[5]) - s[1] * (s[3] * s[8] - s[6] * s[5]) +
                      s[2] * (s[3] * s[7] - s[6] * s[4]);
    // The threshold is a double constant; a NaN determinant passes and yields NaNs.
    if (fabs(static_cast<double>(det)) < 0.0005) {
        loadIdentity3x3(mtx);
        return;
    }
    float t[9];
    memcpy(t, src, sizeof t);
    // Nine cofactors, each divided by det: eight of the divisions go two vectors at a time.
    // Multiplying by -1 negates exactly, the sign of a zero difference included.
    const Lanes sign = {1.0f, -1.0f, 1.0f, -1.0f};
    const Lanes d03 = {
        t[4] * t[8] - t[5] * t[7],
        t[1] * t[8] - t[7] * t[2],
        t[1] * t[5] - t[4] * t[2],
        t[3] * t[8] - t[5] * t[6],
    };
    const Lanes d47 = {
        t[0] * t[8] - t[6] * t[2],
        t[0] * t[5] - t[3] * t[2],
        t[3] * t[7] - t[6] * t[4],
        t[0] * t[7] - t[6] * t[1],
    };
    const float c8 = t[0] * t[4] - t[1] * t[3];
    store4(mtx, (d03 * sign) / det);
    store4(mtx + 4, (d47 * sign) / det);
    mtx[8] = c8 / det;
}

void mtx3x3Multiply(float* mtx, const float* lhs, const float* rhs) {
    for (int c = 0; c < 3; ++c) {
        for (int r = 0; r < 3; ++r) {
            mtx[3 * c + r] =
                lhs[r] * rhs[3 * c] + lhs[3 + r] * rhs[3 * c + 1] + lhs[6 + r] * rhs[3 * c + 2];
        }
    }
}

} // extern "C"
