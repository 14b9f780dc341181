// SPDX-License-Identifier: MIT
#include "compare.h"
#include "math/matrixUtil.h"

#include <cmath>
#include <limits>

namespace {

// Checks the 3x3 matrix functions against expected values computed here, mostly bit for bit.
// Matrices are flat arrays of nine floats stored column by column. The helpers build inputs, wrap
// the multiply call and give reference results, which the tests compare with output written to a
// separate array and, for transpose and invert, over the source itself.
Mat3 diag(float a, float b, float c) {
    return {a, 0, 0, 0, b, 0, 0, 0, c};
}

Mat3 multiplied(const Mat3& lhs, const Mat3& rhs) {
    Mat3 r;
    mtx3x3Multiply(r.data(), lhs.data(), rhs.data());
    return r;
}

Mat3 transposed(const Mat3& m) {
    return {m[0], m[3], m[6], m[1], m[4], m[7], m[2], m[5], m[8]};
}

// The adjugate over the determinant, term by term.
Mat3 referenceInvert(const Mat3& s) {
    // For {2, 1, 0, 0, 3, 1, 1, 0, 4} this is 2 * (12 - 0) - 1 * (0 - 1) + 0 = 25.
    const float det = s[0] * (s[4] * s[8] - s[7] * s[5]) - s[1] * (s[3] * s[8] - s[6] * s[5]) +
                      s[2] * (s[3] * s[7] - s[6] * s[4]);
    // The form of each term matters because callers compare bits: for a diagonal source with
    // positive entries, the negated terms come out as -0, not 0.
    return {
        (s[4] * s[8] - s[5] * s[7]) / det, -(s[1] * s[8] - s[7] * s[2]) / det,
        (s[1] * s[5] - s[4] * s[2]) / det, -(s[3] * s[8] - s[5] * s[6]) / det,
        (s[0] * s[8] - s[6] * s[2]) / det, -(s[0] * s[5] - s[3] * s[2]) / det,
        (s[3] * s[7] - s[6] * s[4]) / det, -(s[0] * s[7] - s[6] * s[1]) / det,
        (s[0] * s[4] - s[1] * s[3]) / det,
    };
}

TEST(Matrix3x3, IdentityAndTopLeftBlock) {
    Mat3 m;
    // NaN matches neither 0 nor 1, so an element the loader leaves unwritten fails the comparison.
    m.fill(kNaN);
    mtx3x3LoadIdentity(m.data());
    EXPECT_TRUE(bitsEqual(m, identity3()));

    Mat4 src;
    // Numbering from 1 makes each element show where it came from: the fourth of every column (4,
    // 8, 12) must be skipped.
    for (int i = 0; i < 16; ++i) {
        src[i] = static_cast<float>(i + 1);
    }
    // One float past the block stays as it was.
    std::array<float, 10> block;
    block.fill(kNaN);
    block[9] = 42;
    mtx3x3FromTopLeftOf4x4(block.data(), src.data());
    EXPECT_TRUE(bitsEqual(block, {1, 2, 3, 5, 6, 7, 9, 10, 11, 42}));
}

TEST(Matrix3x3, TransposeInPlaceAndIntoThirdArray) {
    const Mat3 m = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    Mat3 third;
    mtx3x3Transpose(third.data(), m.data());
    EXPECT_TRUE(bitsEqual(third, {1, 4, 7, 2, 5, 8, 3, 6, 9}));
    // In place, elements 1 and 3 trade 2 and 4, so writing one before reading the other would lose
    // a value.
    Mat3 inPlace = m;
    mtx3x3Transpose(inPlace.data(), inPlace.data());
    EXPECT_TRUE(bitsEqual(inPlace, third));
}

TEST(Matrix3x3, MultiplySumsLeftToRight) {
    const Mat3 a = {0.9f, -0.3f, 0.2f, 0.4f, 1.1f, -0.6f, -0.25f, 0.7f, 1.3f};
    const Mat3 b = {1e8f, 1, -1e8f, 0.5f, -0.25f, 2, 3, 1e-3f, -7};
    // Both orders run because the product is not commutative. In a * b the first element starts at
    // about 9e7, where floats lie 8 apart, so adding 0.4 changes nothing.
    for (const auto& [l, r] : {std::pair{a, b}, std::pair{b, a}}) {
        Mat3 want;
        for (int c = 0; c < 3; ++c) {
            for (int row = 0; row < 3; ++row) {
                want[3 * c + row] =
                    l[row] * r[3 * c] + l[3 + row] * r[3 * c + 1] + l[6 + row] * r[3 * c + 2];
            }
        }
        EXPECT_TRUE(bitsEqual(multiplied(l, r), want));
    }
    EXPECT_TRUE(valuesEqual(multiplied(identity3(), a), a));
    EXPECT_TRUE(valuesEqual(multiplied(a, identity3()), a));
}

// The inverse itself, or the identity when |det| < 0.0005 as a double; in place or not.
TEST(Matrix3x3, InvertByAdjugateWithDeterminantThreshold) {
    const float rad = 0.8f;
    const Mat3 rotation = {libCos(rad), libSin(rad), 0, -libSin(rad), libCos(rad), 0, 0, 0, 1};
    // The nearest float to 0.0005 lies slightly above the double 0.0005, and the next float down
    // lies below it, so the two cases straddle the threshold as closely as floats allow.
    const float justBelow = std::nextafter(0.0005f, 0.0f);
    struct Case {
        const char* name;
        Mat3 src;
        bool singular;
    };
    // The singular flag states which branch is expected. A NaN determinant compares false with the
    // threshold, so that case goes on to the division.
    const Case cases[] = {
        {"det 0.001", diag(0.1f, 0.01f, 1), false},
        {"det 0.0001", diag(0.01f, 0.01f, 1), true},
        {"negative det", diag(-0.1f, 0.01f, 1), false},
        {"det just below the threshold", diag(justBelow, 1, 1), true},
        {"det 0.0005f, above the double threshold", diag(0.0005f, 1, 1), false},
        {"det -0.0005f", diag(-0.0005f, 1, 1), false},
        {"rotation", rotation, false},
        {"det 25", {2, 1, 0, 0, 3, 1, 1, 0, 4}, false},
        {"zero", Mat3{}, true},
        {"NaN element is not caught", {1, 0, 0, 0, kNaN, 0, 0, 0, 1}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Mat3 want = c.singular ? identity3() : referenceInvert(c.src);
        Mat3 third;
        third.fill(kNaN);
        mtx3x3Invert(third.data(), c.src.data());
        EXPECT_TRUE(bitsEqual(third, want));
        Mat3 inPlace = c.src;
        mtx3x3Invert(inPlace.data(), inPlace.data());
        EXPECT_TRUE(bitsEqual(inPlace, want));
    }

    // The checks above would accept a mistake shared with referenceInvert, so these use inverses
    // known by other means: reciprocals of a diagonal, the transpose of a rotation, and products
    // that give the identity on either side.
    Mat3 m;
    mtx3x3Invert(m.data(), diag(0.1f, 0.01f, 1).data());
    EXPECT_TRUE(near(m, diag(10, 100, 1), 1e-4f));
    mtx3x3Invert(m.data(), diag(-0.1f, 0.01f, 1).data());
    EXPECT_TRUE(near(m, diag(-10, 100, 1), 1e-4f));
    mtx3x3Invert(m.data(), rotation.data());
    EXPECT_TRUE(near(m, transposed(rotation), 1e-6f));
    const Mat3 det25 = {2, 1, 0, 0, 3, 1, 1, 0, 4};
    mtx3x3Invert(m.data(), det25.data());
    EXPECT_TRUE(near(multiplied(m, det25), identity3(), 1e-6f));
    EXPECT_TRUE(near(multiplied(det25, m), identity3(), 1e-6f));
    mtx3x3Invert(m.data(), Mat3{1, 0, 0, 0, kNaN, 0, 0, 0, 1}.data());
    EXPECT_TRUE(anyNaN(m));
}

} // namespace
