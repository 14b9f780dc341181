// SPDX-License-Identifier: MIT
// Float comparisons for the math tests: exact bits where the arithmetic is fixed, value
// equality where two routes may differ only in the sign of a zero, and a tolerance where
// only rounding may differ.
#ifndef QUILLMERE_TESTS_MATH_COMPARE_H
#define QUILLMERE_TESTS_MATH_COMPARE_H

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <iomanip>
#include <limits>

using Mat4 = std::array<float, 16>;
using Mat3 = std::array<float, 9>;

inline const float kNaN = std::numeric_limits<float>::quiet_NaN();

// Any NaN matches any NaN; otherwise the bit patterns must be equal (so -0 differs from 0).
inline bool sameBits(float a, float b) {
    if (std::isnan(a) && std::isnan(b)) {
        return true;
    }
    return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}

inline bool sameValue(float a, float b) {
    return a == b || (std::isnan(a) && std::isnan(b));
}

template <std::size_t N>
::testing::AssertionResult bitsEqual(const std::array<float, N>& got,
                                     const std::array<float, N>& want) {
    for (std::size_t i = 0; i < N; ++i) {
        if (!sameBits(got[i], want[i])) {
            return ::testing::AssertionFailure() << std::setprecision(9) << "element " << i
                                                 << ": got " << got[i] << ", want " << want[i];
        }
    }
    return ::testing::AssertionSuccess();
}

template <std::size_t N>
::testing::AssertionResult valuesEqual(const std::array<float, N>& got,
                                       const std::array<float, N>& want) {
    for (std::size_t i = 0; i < N; ++i) {
        if (!sameValue(got[i], want[i])) {
            return ::testing::AssertionFailure() << std::setprecision(9) << "element " << i
                                                 << ": got " << got[i] << ", want " << want[i];
        }
    }
    return ::testing::AssertionSuccess();
}

template <std::size_t N>
::testing::AssertionResult near(const std::array<float, N>& got, const std::array<float, N>& want,
                                float tolerance) {
    for (std::size_t i = 0; i < N; ++i) {
        if (!(std::fabs(got[i] - want[i]) <= tolerance)) {
            return ::testing::AssertionFailure()
                   << std::setprecision(9) << "element " << i << ": got " << got[i] << ", want "
                   << want[i] << " within " << tolerance;
        }
    }
    return ::testing::AssertionSuccess();
}

template <std::size_t N>
bool anyNaN(const std::array<float, N>& m) {
    for (float v : m) {
        if (std::isnan(v)) {
            return true;
        }
    }
    return false;
}

// The C library's sine, cosine and tangent as the library calls them at run time. The
// argument goes through a volatile so that the compiler cannot fold a constant call into its
// own correctly rounded value, which the C library's result need not match.
inline float runtimeArg(float v) {
    volatile float x = v;
    return x;
}
inline float libSin(float v) {
    return sinf(runtimeArg(v));
}
inline float libCos(float v) {
    return cosf(runtimeArg(v));
}
inline float libTan(float v) {
    return tanf(runtimeArg(v));
}

inline Mat4 identity4() {
    return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
}

inline Mat3 identity3() {
    return {1, 0, 0, 0, 1, 0, 0, 0, 1};
}

#endif
