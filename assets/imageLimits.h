// SPDX-License-Identifier: MIT
// What the image loader accepts, wherever it decodes (libspng and libjpeg natively, the
// browser's decoders on the web): one set of limits, so both refuse the same files.
#ifndef QUILLMERE_ASSETS_IMAGE_LIMITS_H
#define QUILLMERE_ASSETS_IMAGE_LIMITS_H

#include <cstdint>

namespace quillmere::assets::imagelimits {

// The largest texture side the module uploads. It also keeps height * rowByteSize within the
// record's signed 32-bit size: 16384 * 16384 * 4 is 1 GiB.
inline constexpr std::uint32_t kMaxSide = 16384;
// Files are read whole, with one read, and decoded from memory; no image file this module can
// upload is larger.
inline constexpr long long kMaxFileSize = INT32_MAX;

// Deflate expands 1032 to 1 at the most: a PNG whose image data could not fill the image it
// claims is refused before its pixels are allocated. The slack covers streams' own overhead.
inline constexpr std::uint64_t kDeflateMaxRatio = 1032;
inline constexpr std::uint64_t kDeflateSlack = 64u << 10;

// JPEG data have no such bound of their own. Huffman-coded data need at least a bit for each
// 8 x 8 block and component of a scan, two in a sequential one: no image gets more than 2 KiB of
// RGBA pixels, nor the decoder more than 1 KiB of buffers, per byte of the file. Arithmetic-coded
// data need next to nothing, and the decoder makes up zeros past the end of a scan's data, so a
// few hundred bytes can claim 1 GiB of pixels and, with several scans, a coefficient buffer of
// 1.5 GiB (128 bytes per block and component, sized from the claimed dimensions before any scan
// is read). Every JPEG is held to the Huffman bounds, beyond a fixed allowance that covers every
// image of up to 5 million pixels, before anything is allocated for it.
inline constexpr long long kJpegAllowance = 32ll << 20;
inline constexpr long long kJpegPixelBytesPerFileByte = 2048;
inline constexpr long long kJpegBufferBytesPerFileByte = 1024;
// Each scan is a pass over the whole buffer. Encoders write 10 or so; this is ten times that.
inline constexpr int kMaxJpegScans = 100;

inline bool sideAccepted(std::uint64_t width, std::uint64_t height) {
    return width > 0 && height > 0 && width <= kMaxSide && height <= kMaxSide;
}

// Whether `imageDataBytes` of deflate data could hold a PNG's `pixelBits` (without the rows'
// filter bytes).
inline bool pngDataCanFill(std::uint64_t pixelBits, std::uint64_t imageDataBytes) {
    return (pixelBits + 7) / 8 <= kDeflateMaxRatio * imageDataBytes + kDeflateSlack;
}

// Whether a JPEG file of `fileSize` bytes may claim `width` x `height` RGBA pixels.
inline bool jpegPixelsWithinBound(std::uint64_t width, std::uint64_t height, long long fileSize) {
    return 4ull * width * height <=
           static_cast<std::uint64_t>(kJpegAllowance + kJpegPixelBytesPerFileByte * fileSize);
}

} // namespace quillmere::assets::imagelimits

#endif
