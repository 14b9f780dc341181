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
/* Accepts NULL. */
QUILLMERE_EXPORT void imgDestroyImage(demoImageRec* image);

#ifdef __cplusplus
}
#endif

#endif
