// SPDX-License-Identifier: MIT
/* Loads the module's default character and texture through its C API, and places the model in
 * front of a camera with the math library. Build: cc loaders.c $(pkg-config --cflags --libs
 * quillmere); run: ./loaders "$(pkg-config --variable=resourcedir quillmere)" */
#include "assets/imageUtil.h"
#include "assets/modelUtil.h"
#include "math/matrixUtil.h"

#include <stdio.h>

int main(int argc, char** argv) {
    char path[4096];
    snprintf(path, sizeof path, "%s/demon.model", argc > 1 ? argv[1] : ".");
    demoModelRec* model = mdlLoadModel(path);
    if (model == NULL) {
        fprintf(stderr, "loaders: cannot load %s: %s\n", path, mdlLastError());
        return 1;
    }
    snprintf(path, sizeof path, "%s/demon.png", argc > 1 ? argv[1] : ".");
    demoImageRec* image = imgLoadImage(path, 0);
    if (image == NULL) {
        fprintf(stderr, "loaders: cannot load %s: %s\n", path, imgLastError());
        mdlDestroyModel(model);
        return 1;
    }
    float projection[16], modelView[16], mvp[16];
    mtxLoadPerspective(projection, 90, 4.0f / 3.0f, 5, 10000);
    mtxLoadTranslate(modelView, 0, -150, -1050);
    mtxRotateXApply(modelView, -90);
    mtxMultiply(mvp, projection, modelView);
    printf("%u vertices, %u triangles, a %u x %u texture; the origin lands at clip z %.3f\n",
           model->numVertices, model->numElements / 3, image->width, image->height, mvp[14]);
    imgDestroyImage(image);
    mdlDestroyModel(model);
    return 0;
}
