// SPDX-License-Identifier: MIT
/* Indexed meshes: the module's model file format, and the built-in ground quad.
 * Records come from mdlLoadModel or mdlLoadQuadModel, are owned by the caller and are released
 * with mdlDestroyModel, which also releases the four arrays the record owns. */
#ifndef QUILLMERE_MODEL_UTIL_H
#define QUILLMERE_MODEL_UTIL_H

#include "quillmere_export.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct demoModelRec {
    uint32_t numVertices;

    uint8_t* positions; /* owned */
    uint32_t positionType;
    uint32_t positionSize;
    int32_t positionArraySize;

    uint8_t* texcoords; /* owned; NULL when the model has none */
    uint32_t texcoordType;
    uint32_t texcoordSize;
    int32_t texcoordArraySize;

    uint8_t* normals; /* owned; NULL when the model has none */
    uint32_t normalType;
    uint32_t normalSize;
    int32_t normalArraySize;

    uint8_t* elements; /* owned */
    uint32_t elementType;
    uint32_t numElements;
    int32_t elementArraySize;

    uint32_t primType;
} demoModelRec;

/* NULL on any failure; the file is closed and nothing stays allocated. mdlLastError then says
 * why. */
QUILLMERE_EXPORT demoModelRec* mdlLoadModel(const char* filepathname);
/* Why the last mdlLoadModel on the calling thread returned NULL, in the words
 * `quillmere-model info` uses: "<check>: <reason>", e.g. "texcoord item count: texcoord block
 * has 21 items, position block has 20" or "open: cannot open: No such file or directory". ""
 * after a call that returned a model, and before any call. Never NULL; the text stays valid
 * until the thread's next mdlLoadModel. */
QUILLMERE_EXPORT const char* mdlLastError(void);
/* The 400 x 400 ground quad in the plane y = 0; NULL when out of memory. */
QUILLMERE_EXPORT demoModelRec* mdlLoadQuadModel(void);
/* Accepts NULL. */
QUILLMERE_EXPORT void mdlDestroyModel(demoModelRec* model);

/* Why OpenGL ES 2.0 cannot draw the model as the renderer draws it (the loader accepts some such
 * files: it takes component counts and types as they stand), in words, as a static string; NULL
 * when it can. Covers the component counts and types, the array sizes against the counts, the
 * index type, count and range. NULL is not accepted. */
QUILLMERE_EXPORT const char* mdlDrawableProblem(const demoModelRec* model);

#ifdef __cplusplus
}
#endif

#endif
