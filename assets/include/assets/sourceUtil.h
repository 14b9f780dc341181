// SPDX-License-Identifier: MIT
/* Shader source text read whole from a file. Records come from srcLoadSource, are owned by the
 * caller and are released with srcDestroySource. */
#ifndef QUILLMERE_SOURCE_UTIL_H
#define QUILLMERE_SOURCE_UTIL_H

#include "quillmere_export.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct demoSourceRec {
    char* string;        /* owned: the file's bytes and one NUL */
    int32_t byteSize;    /* length of the text plus 1 */
    uint32_t shaderType; /* GL_VERTEX_SHADER for ".vsh", GL_FRAGMENT_SHADER for ".fsh", else 0 */
} demoSourceRec;

/* NULL when the file cannot be opened or measured, is not a regular file (a FIFO, device or
 * directory), when its text and NUL would not fit in byteSize (a file of 2^31 - 1 bytes or
 * more), or when out of memory. */
QUILLMERE_EXPORT demoSourceRec* srcLoadSource(const char* filepathname);
/* Accepts NULL. */
QUILLMERE_EXPORT void srcDestroySource(demoSourceRec* source);

#ifdef __cplusplus
}
#endif

#endif
