// SPDX-License-Identifier: MIT
#include "math/vectorUtil.h"

#include "vectorInline.h"

#include <math.h>

// Every sum below and in vectorInline.h is written out in the order it is evaluated: the
// compiler keeps that order (no -ffast-math, no contraction), so results are the same on every
// build.

extern "C" {

void vec4Add(float* result, const float* a, const float* b) {
    for (int i = 0; i < 4; ++i) {
        result[i] = a[i] + b[i];
    }
}

void vec4Subtract(float* result, const float* a, const float* b) {
    for (int i = 0; i < 4; ++i) {
        result[i] = a[i] - b[i];
    }
}

void vec4Multiply(float* result, const float* a, const float* b) {
    for (int i = 0; i < 4; ++i) {
        result[i] = a[i] * b[i];
    }
}

void vec4Divide(float* result, const float* a, const float* b) {
    for (int i = 0; i < 4; ++i) {
        result[i] = a[i] / b[i];
    }
}

void vec3Add(float* result, const float* a, const float* b) {
    for (int i = 0; i < 3; ++i) {
        result[i] = a[i] + b[i];
    }
}

void vec3Subtract(float* result, const float* a, const float* b) {
    for (int i = 0; i < 3; ++i) {
        result[i] = a[i] - b[i];
    }
}

void vec3Multiply(float* result, const float* a, const float* b) {
    for (int i = 0; i < 3; ++i) {
        result[i] = a[i] * b[i];
    }
}

void vec3Divide(float* result, const float* a, const float* b) {
    for (int i = 0; i < 3; ++i) {
        result[i] = a[i] / b[i];
    }
}

float vec3DotProduct(const float* a, const float* b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

float vec4DotProduct(const float* a, const float* b) {
    return quillmere::vec::dot4(a, b);
}

void vec3CrossProduct(float* result, const float* a, const float* b) {
    result[0] = a[1] * b[2] - a[2] * b[1];
    result[1] = a[2] * b[0] - a[0] * b[2];
    result[2] = a[0] * b[1] - a[1] * b[0];
}

float vec3Length(const float* v) {
    return quillmere::vec::length3(v);
}

float vec3Distance(const float* a, const float* b) {
    const float d0 = a[0] - b[0];
    const float d1 = a[1] - b[1];
    const float d2 = a[2] - b[2];
    return sqrtf(d0 * d0 + d1 * d1 + d2 * d2);
}

void vec3Normalize(float* result, const float* v) {
    // The length is taken before anything is written, so result may be v.
    const float len = quillmere::vec::length3(v);
    for (int i = 0; i < 3; ++i) {
        result[i] = v[i] / len;
    }
}

} // extern "C"
