// SPDX-License-Identifier: MIT
/* Decoded images as tightly packed 8-bit RGBA rows. Records come from imgLoadImage, are owned
 * by the caller and are released with imgDestroyImage. */
#ifndef QUILLMERE_IMAGE_UTIL_H
#define QUILLMERE_IMAGE_UTIL_H

#include "quillmere_export.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct demoImageRec {
    uint8_t* data; /* owned: height rows of rowByteSize bytes */
    int32_t size;  /* height * rowByteSize */
    uint32_t width;
    uint32_t height;
    uint32_t format;      /* GL_RGBA */
    uint32_t type;        /* GL_UNSIGNED_BYTE */
    uint32_t rowByteSize; /* width * 4 */
} demoImageRec;

/* PNG or JPEG, chosen by the file's first bytes. With flipRows nonzero the first row of data is
 * the image's bottom row. NULL for a missing, unreadable, corrupt or oversized image. */
QUILLMERE_EXPORT demoImageRec* imgLoadImage(const char* filepathname, int flipRows);
/* Why the last imgLoadImage on the calling thread returned NULL, in words: "not a regular
 * file", "PNG: <the decoder's reason>", "JPEG: the image is 20000 x 10 pixels; each side must be
 * 1 to 16384", ... "" after a call that returned an image, and before any call. Never NULL; the
 * text stays valid until the thread's next imgLoadImage. */
QUILLMERE_EXPORT const char* imgLastError(void);
/* Accepts NULL. */
QUILLMERE_EXPORT void imgDestroyImage(demoImageRec* image);

#ifdef __cplusplus
}
#endif

#endif
