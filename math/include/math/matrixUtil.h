// SPDX-License-Identifier: MIT
/* 4x4 and 3x3 single-precision matrices in caller-owned arrays, column-major: the element in
 * row r and column c of a 4x4 matrix is at index 4*c + r (3*c + r for 3x3). Points are column
 * vectors multiplied on the right. Every function takes the result first.
 *
 * Angle units differ by family: the single-axis loaders (mtxLoadRotateX/Y/Z) and the
 * single-axis Matrix functions take radians; mtxLoadRotate, mtxLoadPerspective's field of
 * view, the single-axis Apply functions, mtxRotateApply and mtxRotateMatrix take degrees. */
#ifndef QUILLMERE_MATRIX_UTIL_H
#define QUILLMERE_MATRIX_UTIL_H

#include "quillmere_export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Loaders write all 16 elements, whatever the array held. */
QUILLMERE_EXPORT void mtxLoadIdentity(float* mtx);
QUILLMERE_EXPORT void mtxLoadTranslate(float* mtx, float xTrans, float yTrans, float zTrans);
QUILLMERE_EXPORT void mtxLoadScale(float* mtx, float xScale, float yScale, float zScale);
QUILLMERE_EXPORT void mtxLoadRotateX(float* mtx, float rad);
QUILLMERE_EXPORT void mtxLoadRotateY(float* mtx, float rad);
QUILLMERE_EXPORT void mtxLoadRotateZ(float* mtx, float rad);
QUILLMERE_EXPORT void mtxLoadRotate(float* mtx, float deg, float xAxis, float yAxis, float zAxis);
QUILLMERE_EXPORT void mtxLoadPerspective(float* mtx, float fov, float aspect, float nearZ,
                                         float farZ);
QUILLMERE_EXPORT void mtxLoadOrthographic(float* mtx, float left, float right, float bottom,
                                          float top, float nearZ, float farZ);
/* The result may be the same array as the source projection. */
QUILLMERE_EXPORT void mtxModifyObliqueProjection(float* mtx, const float* src, const float* plane);

/* result = left * right; the result must be a third array. */
QUILLMERE_EXPORT void mtxMultiply(float* ret, const float* lhs, const float* rhs);
/* The result may be the same array as the source. */
QUILLMERE_EXPORT void mtxTranspose(float* mtx, const float* src);
/* The transpose of the inverse (identity when a pivot is exactly 0); may work in place. */
QUILLMERE_EXPORT void mtxInvert(float* mtx, const float* src);

/* M becomes M * T: the new transform acts on points first. */
QUILLMERE_EXPORT void mtxTranslateApply(float* mtx, float xTrans, float yTrans, float zTrans);
QUILLMERE_EXPORT void mtxScaleApply(float* mtx, float xScale, float yScale, float zScale);
QUILLMERE_EXPORT void mtxRotateXApply(float* mtx, float deg);
QUILLMERE_EXPORT void mtxRotateYApply(float* mtx, float deg);
QUILLMERE_EXPORT void mtxRotateZApply(float* mtx, float deg);
QUILLMERE_EXPORT void mtxRotateApply(float* mtx, float deg, float xAxis, float yAxis, float zAxis);

/* M becomes T * M: the new transform acts after M. */
QUILLMERE_EXPORT void mtxTranslateMatrix(float* mtx, float xTrans, float yTrans, float zTrans);
QUILLMERE_EXPORT void mtxScaleMatrix(float* mtx, float xScale, float yScale, float zScale);
QUILLMERE_EXPORT void mtxRotateXMatrix(float* mtx, float rad);
QUILLMERE_EXPORT void mtxRotateYMatrix(float* mtx, float rad);
QUILLMERE_EXPORT void mtxRotateZMatrix(float* mtx, float rad);
QUILLMERE_EXPORT void mtxRotateMatrix(float* mtx, float deg, float xAxis, float yAxis, float zAxis);

QUILLMERE_EXPORT void mtx3x3LoadIdentity(float* mtx);
QUILLMERE_EXPORT void mtx3x3FromTopLeftOf4x4(float* mtx, const float* src);
/* The result may be the same array as the source. */
QUILLMERE_EXPORT void mtx3x3Transpose(float* mtx, const float* src);
/* The inverse itself (identity when |det| < 0.0005); may work in place. */
QUILLMERE_EXPORT void mtx3x3Invert(float* mtx, const float* src);
/* result = left * right; the result must be a third array. */
QUILLMERE_EXPORT void mtx3x3Multiply(float* mtx, const float* lhs, const float* rhs);

#ifdef __cplusplus
}
#endif

#endif
