// SPDX-License-Identifier: MIT
// Uses the module's C API from C++ through the subproject's target: prints "ok" when the math
// and the quad loader answer.
#include "assets/modelUtil.h"
#include "math/matrixUtil.h"

#include <cstdio>

int main() {
    float m[16];
    mtxLoadIdentity(m);
    demoModelRec* quad = mdlLoadQuadModel();
    const bool ok =
        m[0] == 1.0f && m[5] == 1.0f && m[1] == 0.0f && quad != nullptr && quad->numVertices > 0;
    mdlDestroyModel(quad);
    std::puts(ok ? "ok" : "wrong");
    return ok ? 0 : 1;
}
