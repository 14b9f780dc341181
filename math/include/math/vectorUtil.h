// SPDX-License-Identifier: MIT
/* Vectors of 3 and 4 single-precision floats in caller-owned arrays.
 * Functions that produce a vector take the result first. The 3-component functions read and
 * write exactly 3 floats, so a 4-float array keeps its fourth element. */
#ifndef QUILLMERE_VECTOR_UTIL_H
#define QUILLMERE_VECTOR_UTIL_H

#include "quillmere_export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Element-wise; the result may be the same array as either operand. */
QUILLMERE_EXPORT void vec4Add(float* result, const float* a, const float* b);
QUILLMERE_EXPORT void vec4Subtract(float* result, const float* a, const float* b);
QUILLMERE_EXPORT void vec4Multiply(float* result, const float* a, const float* b);
QUILLMERE_EXPORT void vec4Divide(float* result, const float* a, const float* b);
QUILLMERE_EXPORT void vec3Add(float* result, const float* a, const float* b);
QUILLMERE_EXPORT void vec3Subtract(float* result, const float* a, const float* b);
QUILLMERE_EXPORT void vec3Multiply(float* result, const float* a, const float* b);
QUILLMERE_EXPORT void vec3Divide(float* result, const float* a, const float* b);

QUILLMERE_EXPORT float vec3DotProduct(const float* a, const float* b);
QUILLMERE_EXPORT float vec4DotProduct(const float* a, const float* b);

/* The result must be distinct from both operands. */
QUILLMERE_EXPORT void vec3CrossProduct(float* result, const float* a, const float* b);

QUILLMERE_EXPORT float vec3Length(const float* v);
QUILLMERE_EXPORT float vec3Distance(const float* a, const float* b);

/* The result may be the same array as v. A zero vector gives NaN elements. */
QUILLMERE_EXPORT void vec3Normalize(float* result, const float* v);

#ifdef __cplusplus
}
#endif

#endif
