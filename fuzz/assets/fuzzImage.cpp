// SPDX-License-Identifier: MIT
// Any bytes as an image file: the loader must refuse or return tightly packed opaque RGBA rows
// of the size it states; the first input byte picks the row order.
#include "assets/imageUtil.h"
#include "fuzz/assets/fuzzInput.h"

using quillmere::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    int flip = size > 0 ? data[0] & 1 : 0;
    demoImageRec* image = imgLoadImage(quillmere::fuzz::inputPath(data, size), flip);
    if (image == nullptr) {
        return 0;
    }
    require(image->data != nullptr && image->width > 0 && image->height > 0 &&
            image->width <= 16384 && image->height <= 16384);
    require(image->rowByteSize == image->width * 4 &&
            image->size == static_cast<std::int32_t>(image->height * image->rowByteSize));
    require(image->format == 0x1908 && image->type == 0x1401);
    // Every fourth byte opaque; reading them all lets ASan check the buffer's length.
    for (std::int32_t i = 3; i < image->size; i += 4) {
        require(image->data[i] == 0xFF);
    }
    imgDestroyImage(image);
    return 0;
}
