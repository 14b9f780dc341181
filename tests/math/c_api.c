// SPDX-License-Identifier: MIT
/* Compiled as C and linked against the shared library: both math headers are plain C and
 * every name resolves without C++ mangling. */
#include "math/matrixUtil.h"
#include "math/vectorUtil.h"

#include <stdio.h>

static int failures = 0;

static void expect(int ok, const char* what) {
    if (!ok) {
        fprintf(stderr, "FAILED: %s\n", what);
        ++failures;
    }
}

int main(void) {
    const float a[3] = {1.0f, 2.0f, 3.0f};
    const float b[3] = {5.0f, 7.0f, 11.0f};
    float cross[3];
    vec3CrossProduct(cross, a, b);
    expect(cross[0] == 1.0f && cross[1] == 4.0f && cross[2] == -3.0f, "vec3CrossProduct");
    expect(vec3DotProduct(a, b) == 52.0f, "vec3DotProduct");

    float m[16];
    float inv[16];
    mtxLoadTranslate(m, 1.0f, 2.0f, 3.0f);
    mtxInvert(inv, m);
    expect(inv[3] == -1.0f && inv[7] == -2.0f && inv[11] == -3.0f && inv[12] == 0.0f,
           "mtxInvert of a translation");

    const float d[9] = {0.1f, 0, 0, 0, 0.01f, 0, 0, 0, 1.0f};
    float d3[9];
    mtx3x3Invert(d3, d);
    expect(d3[0] > 9.99f && d3[0] < 10.01f && d3[4] > 99.9f && d3[4] < 100.1f && d3[8] == 1.0f,
           "mtx3x3Invert");

    if (failures == 0) {
        printf("C interface: all checks passed\n");
    }
    return failures == 0 ? 0 : 1;
}
