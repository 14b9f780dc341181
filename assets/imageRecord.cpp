// SPDX-License-Identifier: MIT
#include "imageRecord.h"

#include "imageLimits.h"

#include <cstdio>
#include <cstdlib>

namespace quillmere::assets::imagerecord {
namespace {

constexpr std::uint32_t kGLRGBA = 0x1908;
constexpr std::uint32_t kGLUnsignedByte = 0x1401;

// The sides' limit keeps height * rowByteSize within the record's signed 32-bit size.
static_assert(std::uint64_t{imagelimits::kMaxSide} * imagelimits::kMaxSide * 4 <= INT32_MAX);

// Why the last imgLoadImage on this thread failed, or "" after one that did not.
thread_local char tLastError[320];

} // namespace

// The text is copied at once, so arguments such as a message in a local buffer need not outlive
// the call. Anything past 319 characters is cut off, still terminated.
void refuseWithArgs(const char* format, std::va_list args) {
    std::vsnprintf(tLastError, sizeof tLastError, format, args);
}

// The empty result converts to false or to a null pointer, so a caller can record the reason and
// fail in one return statement.
Refusal refuse(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    refuseWithArgs(format, args);
    va_end(args);
    return {};
}

void clearRefusal() {
    tLastError[0] = '\0';
}

ImagePtr makeImage(const char* format, std::uint32_t width, std::uint32_t height) {
    if (!imagelimits::sideAccepted(width, height)) {
        return refuse("%s: the image is %u x %u pixels; each side must be 1 to %u", format, width,
                      height, imagelimits::kMaxSide);
    }
    // Widened before multiplying; 640 x 480 gives 1228800 bytes in rows of 2560.
    const std::uint64_t bytes = std::uint64_t{width} * height * 4;
    // Zero-filled, so that if the pixel allocation below fails, the deleter finds a null data
    // pointer and frees just the record.
    ImagePtr image(static_cast<demoImageRec*>(std::calloc(1, sizeof(demoImageRec))));
    if (!image) {
        return refuse("out of memory for %zu bytes", sizeof(demoImageRec));
    }
    image->data = static_cast<std::uint8_t*>(std::malloc(static_cast<std::size_t>(bytes)));
    if (image->data == nullptr) {
        return refuse("out of memory for %llu bytes", static_cast<unsigned long long>(bytes));
    }
    image->width = width;
    image->height = height;
    image->rowByteSize = width * 4;
    image->size = static_cast<std::int32_t>(bytes);
    image->format = kGLRGBA;
    image->type = kGLUnsignedByte;
    return image;
}

} // namespace quillmere::assets::imagerecord

extern "C" {

// Points into the calling thread's own buffer, which the next load on that thread overwrites; the
// caller must not free it.
const char* imgLastError(void) {
    return quillmere::assets::imagerecord::tLastError;
}

void imgDestroyImage(demoImageRec* image) {
    if (image == nullptr) {
        return;
    }
    // Pixels go first, since their pointer lives in the record.
    std::free(image->data);
    std::free(image);
}

} // extern "C"
