// SPDX-License-Identifier: MIT
/* Uses the math and asset C API of an installed module: prints "ok" when both answer. */
#include "assets/modelUtil.h"
#include "math/matrixUtil.h"

#include <stdio.h>

int main(void) {
    float m[16];
    mtxLoadIdentity(m);
    demoModelRec* quad = mdlLoadQuadModel();
    int ok = m[0] == 1.0f && m[5] == 1.0f && m[1] == 0.0f && quad != NULL && quad->numVertices > 0;
    mdlDestroyModel(quad);
    puts(ok ? "ok" : "wrong");
    return ok ? 0 : 1;
}
