// SPDX-License-Identifier: MIT
// The vector arithmetic that more than one exported function needs, inline, for the math
// library's own sources only (not installed). An exported function that called another would do
// so through the PLT, since a host may interpose either, and the call could not be inlined; both
// call these instead, so the results are the same bits either way.
#ifndef QUILLMERE_VECTOR_INLINE_H
#define QUILLMERE_VECTOR_INLINE_H

#include <math.h>

namespace quillmere::vec {

inline float dot4(const float* a, const float* b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
}

inline float length3(const float* v) {
    return sqrtf(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

} // namespace quillmere::vec

#endif
