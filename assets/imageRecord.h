// SPDX-License-Identifier: MIT
// What both image decoders share (libspng and libjpeg natively, the browser's own on the web):
// the record they fill, and the thread's word on why the last load failed (imgLastError), so
// that both say a refusal in the same words.
#ifndef QUILLMERE_ASSETS_IMAGE_RECORD_H
#define QUILLMERE_ASSETS_IMAGE_RECORD_H

#include "assets/imageUtil.h"

#include <cstdarg>
#include <cstdint>
#include <memory>

namespace quillmere::assets::imagerecord {

// Owns a record under construction; release() hands it to the caller.
struct ImageDeleter {
    void operator()(demoImageRec* image) const { imgDestroyImage(image); }
};
using ImagePtr = std::unique_ptr<demoImageRec, ImageDeleter>;

// What a step that refuses the file returns: a null pointer of any kind, or false.
struct Refusal {
    operator bool() const { return false; }
    template <class T>
    operator T*() const {
        return nullptr;
    }
    operator ImagePtr() const { return nullptr; }
};

// Records why the load fails, for imgLastError; a fixed buffer, so that saying memory ran out
// needs none.
__attribute__((format(printf, 1, 2))) Refusal refuse(const char* format, ...);
void refuseWithArgs(const char* format, std::va_list args);
// At the start of each load: nothing has failed yet.
void clearRefusal();

// A record with an uninitialised pixel buffer for width x height, or null when the size is
// refused (zero or beyond the side limit) or out of memory. `format` names the file's format in
// the words of a refusal.
ImagePtr makeImage(const char* format, std::uint32_t width, std::uint32_t height);

} // namespace quillmere::assets::imagerecord

#endif
