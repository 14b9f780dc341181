// SPDX-License-Identifier: MIT
#include "compare.h"
#include "math/vectorUtil.h"

#include <cmath>
#include <limits>

namespace {

using Vec4 = std::array<float, 4>;

// Checks the vec3 and vec4 routines, mostly bit for bit, against the same arithmetic written out
// in the test, so the order of operations and their rounding count as part of the result. Inputs
// live in four-float arrays in most tests, even for the three-component routines that write a
// vector. The spare fourth slot of the result then holds this sentinel, which must come back
// unchanged and so exposes a write past the third component. The element-wise and normalizing
// routines are also run with the result written over an input.
constexpr float kSentinel = 42.0f;
const float kInf = std::numeric_limits<float>::infinity();

// Pairs a routine with the scalar operation it must apply at each index. The width, 3 or 4, is how
// many leading elements the routine may write.
struct ElementCase {
    const char* name;
    void (*fn)(float*, const float*, const float*);
    float (*op)(float, float);
    int width;
};

const ElementCase kElementCases[] = {
    {"vec4Add", vec4Add, [](float x, float y) { return x + y; }, 4},
    {"vec4Subtract", vec4Subtract, [](float x, float y) { return x - y; }, 4},
    {"vec4Multiply", vec4Multiply, [](float x, float y) { return x * y; }, 4},
    {"vec4Divide", vec4Divide, [](float x, float y) { return x / y; }, 4},
    {"vec3Add", vec3Add, [](float x, float y) { return x + y; }, 3},
    {"vec3Subtract", vec3Subtract, [](float x, float y) { return x - y; }, 3},
    {"vec3Multiply", vec3Multiply, [](float x, float y) { return x * y; }, 3},
    {"vec3Divide", vec3Divide, [](float x, float y) { return x / y; }, 3},
};

// Element-wise functions: same-index arithmetic, with the result in a third array or in either
// operand, and the 3-component ones never touching a fourth element. The operand pairs hold
// overflow, a zero divisor under a non-zero and 0 / 0.
TEST(VectorElementWise, MatchesPerElementArithmeticInEveryAliasing) {
    // In the second set 1e30 * 1e30 would be 1e60, past the float limit of about 3.4e38, so the
    // product is infinity.
    const Vec4 operandSets[][2] = {
        {{1.5f, -2.25f, 0.1f, 7.0f}, {0.3f, 3.0f, -0.7f, 0.5f}},
        {{1e30f, 2.0f, 0.0f, -1.0f}, {1e30f, 0.0f, 0.0f, 0.0f}},
    };
    for (const ElementCase& c : kElementCases) {
        for (const auto& ops : operandSets) {
            SCOPED_TRACE(c.name);
            const Vec4& a = ops[0];
            const Vec4& b = ops[1];
            // Starts as all sentinels so that, at width 3, index 3 still expects 42 after the
            // loop.
            Vec4 want = {kSentinel, kSentinel, kSentinel, kSentinel};
            for (int i = 0; i < c.width; ++i) {
                want[i] = c.op(a[i], b[i]);
            }

            Vec4 third = {kSentinel, kSentinel, kSentinel, kSentinel};
            c.fn(third.data(), a.data(), b.data());
            EXPECT_TRUE(bitsEqual(third, want));

            // Here the fourth slot starts as the operand's own value, not the sentinel, so a
            // three-wide routine must leave a[3] there, 7 in the first set.
            Vec4 intoA = a;
            c.fn(intoA.data(), intoA.data(), b.data());
            Vec4 wantA = want;
            if (c.width == 3) {
                wantA[3] = a[3];
            }
            EXPECT_TRUE(bitsEqual(intoA, wantA));

            Vec4 intoB = b;
            // A routine that first copied a into the result and then combined it with b would pass
            // the run above but fail here, because the copy would destroy b.
            c.fn(intoB.data(), a.data(), intoB.data());
            Vec4 wantB = want;
            if (c.width == 3) {
                wantB[3] = b[3];
            }
            EXPECT_TRUE(bitsEqual(intoB, wantB));
        }
    }
}

TEST(VectorElementWise, DivisionByZeroGivesInfinityOrNaN) {
    const Vec4 a = {1.0f, -1.0f, 0.0f, 2.0f};
    // The sign of a zero divisor counts: 2 / -0 is minus infinity, while 2 / 0 would be plus
    // infinity.
    const Vec4 b = {0.0f, 0.0f, 0.0f, -0.0f};
    Vec4 r4{};
    vec4Divide(r4.data(), a.data(), b.data());
    EXPECT_EQ(r4[0], kInf);
    EXPECT_EQ(r4[1], -kInf);
    // NaN compares unequal even to itself, so an equality check could not confirm it.
    EXPECT_TRUE(std::isnan(r4[2]));
    EXPECT_EQ(r4[3], -kInf);
    Vec4 r3 = {0, 0, 0, kSentinel};
    vec3Divide(r3.data(), a.data(), b.data());
    EXPECT_EQ(r3[0], kInf);
    EXPECT_TRUE(std::isnan(r3[2]));
    EXPECT_EQ(r3[3], kSentinel);
}

// The sums run left to right: the cases with 1e8 lose the 1 only in that order (a pairwise
// or reversed sum keeps it, or loses a different one).
TEST(VectorDotProduct, SumsLeftToRight) {
    struct Case {
        Vec4 a, b;
        float dot3, dot4;
    };
    // Floats near 1e8 lie 8 apart, so 1e8 + 1 rounds back to 1e8. In the third case the running
    // sum goes 1e8, 1e8, 0 and, with the fourth product, 1.
    const Case cases[] = {
        {{1, 2, 3, 4}, {5, 7, 11, 13}, 52.0f, 104.0f},
        {{1, 1e8f, -1e8f, 0}, {1, 1, 1, 1}, 0.0f, 0.0f},
        {{1e8f, 1, -1e8f, 1}, {1, 1, 1, 1}, 0.0f, 1.0f},
        {{0.1f, 0.2f, 0.3f, 0.4f},
         {0.5f, 0.6f, 0.7f, 0.8f},
         0.1f * 0.5f + 0.2f * 0.6f + 0.3f * 0.7f,
         0.1f * 0.5f + 0.2f * 0.6f + 0.3f * 0.7f + 0.4f * 0.8f},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(sameBits(vec3DotProduct(c.a.data(), c.b.data()), c.dot3)) << c.dot3;
        EXPECT_TRUE(sameBits(vec4DotProduct(c.a.data(), c.b.data()), c.dot4)) << c.dot4;
    }
}

TEST(VectorCrossProduct, ComponentsAndFourthElement) {
    struct Case {
        Vec4 a, b;
        Vec4 want;
    };
    const float ax = 0.3f, ay = -1.7f, az = 2.9f, bx = 4.1f, by = 0.6f, bz = -0.2f;
    // The first case works out as 2*11 - 3*7 = 1, 3*5 - 1*11 = 4 and 1*7 - 2*5 = -3. The next two
    // swap their operands, which must flip the sign.
    const Case cases[] = {
        {{1, 2, 3, 0}, {5, 7, 11, 0}, {1, 4, -3, kSentinel}},
        {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, kSentinel}},
        {{0, 1, 0, 0}, {1, 0, 0, 0}, {0, 0, -1, kSentinel}},
        {{ax, ay, az, 0},
         {bx, by, bz, 0},
         {ay * bz - az * by, az * bx - ax * bz, ax * by - ay * bx, kSentinel}},
    };
    for (const Case& c : cases) {
        Vec4 r = {0, 0, 0, kSentinel};
        vec3CrossProduct(r.data(), c.a.data(), c.b.data());
        EXPECT_TRUE(bitsEqual(r, c.want));
    }
}

// A plain square root of the plain sum: no scaling, so a large component overflows.
TEST(VectorLength, LengthAndDistance) {
    const float a[3] = {1, 2, 3};
    const float b[3] = {5, 7, 11};
    // The differences are 4, 5 and 8, and 16 + 25 + 64 = 105. Squaring drops their sign, so both
    // argument orders agree.
    EXPECT_TRUE(sameBits(vec3Distance(a, b), sqrtf(105.0f)));
    EXPECT_TRUE(sameBits(vec3Distance(b, a), sqrtf(105.0f)));
    const float v[3] = {3, 4, 12};
    EXPECT_EQ(vec3Length(v), 13.0f);
    const float odd[3] = {0.1f, -0.7f, 1.3f};
    EXPECT_TRUE(sameBits(vec3Length(odd), sqrtf(0.1f * 0.1f + -0.7f * -0.7f + 1.3f * 1.3f)));
    const float huge[3] = {1e20f, 0, 0};
    EXPECT_EQ(vec3Length(huge), kInf);
    const float zero[3] = {0, 0, 0};
    EXPECT_EQ(vec3Distance(zero, zero), 0.0f);
}

TEST(VectorNormalize, DividesByLengthInPlaceOrNot) {
    const Vec4 inputs[] = {
        {3, 4, 12, kSentinel}, {0.1f, -0.7f, 1.3f, kSentinel}, {0, 0, 0, kSentinel}};
    for (const Vec4& v : inputs) {
        const float len = sqrtf(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        // Each component is divided by the length; multiplying by its reciprocal could round
        // differently and fail the bit comparison.
        const Vec4 want = {v[0] / len, v[1] / len, v[2] / len, kSentinel};
        Vec4 third = {0, 0, 0, kSentinel};
        vec3Normalize(third.data(), v.data());
        EXPECT_TRUE(bitsEqual(third, want));
        Vec4 inPlace = v;
        // In place, the length must be complete before the first component is overwritten.
        vec3Normalize(inPlace.data(), inPlace.data());
        EXPECT_TRUE(bitsEqual(inPlace, want));
    }
    // A zero vector has length 0, so each component becomes 0 / 0.
    Vec4 zero = {0, 0, 0, kSentinel};
    vec3Normalize(zero.data(), zero.data());
    EXPECT_TRUE(std::isnan(zero[0]) && std::isnan(zero[1]) && std::isnan(zero[2]));
}

} // namespace
