// SPDX-License-Identifier: MIT
// PNG and JPEG files in a browser, decoded by the browser's own decoders (libspng and TurboJPEG
// are not built for wasm) into the record the native decoders make: tightly packed RGBA8 rows,
// top row first unless flipped, the fourth byte opaque, at most 16384 pixels a side.
//
// The browser is lenient where the native decoders refuse, so the file is first walked here:
// its size is read from its header and checked before anything is decoded, against the same
// limits as natively (assets/imageLimits.h: the sides, and what the file's data can fill, so a
// small file claiming a huge image is refused before the browser sees it); a PNG must have
// intact critical chunks (their checksums hold) up to its end chunk, a JPEG a frame header of
// 8-bit greyscale or three-component samples (no CMYK), at most 100 scans and its end marker
// after them. The
// browser then decodes without colour management (premultiplyAlpha "none", colorSpaceConversion
// "none": no profile or gamma applied, as natively) and without turning the image by its Exif
// orientation, which the native decoders ignore: the metadata that carries it is left out of
// what the browser is given. Its pixels are read back through a 2D canvas; the image must come
// out at the size the header gave, or nothing is returned.
//
// What differs from the native decoders: the colour of pixels that are not opaque (the 2D
// canvas keeps colours multiplied by alpha, and applies a tRNS chunk, which the native decoder
// ignores).
#include "assets/imageUtil.h"
#include "imageLimits.h"
#include "imageRecord.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <emscripten.h>
#include <memory>
#include <string_view>
#include <vector>

namespace {

using namespace quillmere::assets::imagelimits;
using namespace quillmere::assets::imagerecord;

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

using Bytes = std::vector<std::uint8_t>;

bool readWhole(std::FILE* file, Bytes& out) {
    const long length = std::fseek(file, 0, SEEK_END) == 0 ? std::ftell(file) : -1;
    if (length < 0 || std::fseek(file, 0, SEEK_SET) != 0) {
        return refuse("cannot read the file: %s", std::strerror(errno));
    }
    if (length == 0) {
        return refuse("the file is empty");
    }
    if (length > kMaxFileSize) {
        return refuse("the file has %ld bytes, more than the %lld an image may have", length,
                      kMaxFileSize);
    }
    out.resize(static_cast<std::size_t>(length));
    return std::fread(out.data(), 1, out.size(), file) == out.size() ||
           refuse("cannot read the file: %s", std::strerror(errno));
}

std::uint32_t bigEndian32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

std::uint32_t bigEndian16(const std::uint8_t* p) {
    return std::uint32_t{p[0]} << 8 | p[1];
}

// What the browser is given, and at what size it must come back.
struct Prepared {
    Bytes bytes;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    const char* type = "";
};

std::uint32_t crc32(const std::uint8_t* data, std::size_t size) {
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k) {
                c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            }
            t[n] = c;
        }
        return t;
    }();
    std::uint32_t c = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i) {
        c = table[(c ^ data[i]) & 0xFF] ^ (c >> 8);
    }
    return c ^ 0xFFFFFFFFu;
}

// Walks the chunks from the signature to IEND: IHDR first, every chunk within the file, the
// checksums of critical chunks (an upper-case first letter) intact. eXIf is left out.
bool preparePng(const Bytes& file, Prepared& out) {
    constexpr std::size_t kSignature = 8;
    out.bytes.assign(file.data(), file.data() + kSignature);
    out.type = "image/png";
    std::size_t at = kSignature;
    bool first = true;
    std::uint64_t pixelBits = 0;
    std::uint64_t imageDataBytes = 0;
    while (true) {
        if (file.size() - at < 12) {
            return refuse("PNG: the file ends before its end chunk");
        }
        const std::uint32_t length = bigEndian32(&file[at]);
        if (length > INT32_MAX || file.size() - at - 12 < length) {
            return refuse("PNG: a chunk runs past the end of the file");
        }
        const std::string_view type(reinterpret_cast<const char*>(&file[at + 4]), 4);
        const std::uint8_t* chunk = &file[at];
        const std::size_t chunkSize = std::size_t{length} + 12;
        if (first) {
            if (type != "IHDR" || length != 13) {
                return refuse("PNG: the file does not begin with its header chunk");
            }
            out.width = bigEndian32(chunk + 8);
            out.height = bigEndian32(chunk + 12);
            const std::uint8_t bitDepth = chunk[16];
            const std::uint8_t colorType = chunk[17];
            const int channels = colorType == 2 ? 3 : colorType == 4 ? 2 : colorType == 6 ? 4 : 1;
            pixelBits = std::uint64_t{out.width} * out.height * channels * bitDepth;
            first = false;
        }
        const bool critical = (chunk[4] & 0x20) == 0;
        if (critical &&
            crc32(chunk + 4, std::size_t{length} + 4) != bigEndian32(chunk + 8 + length)) {
            return refuse("PNG: the checksum of a critical chunk does not hold");
        }
        if (type == "IDAT") {
            imageDataBytes += length;
        }
        if (type != "eXIf") {
            out.bytes.insert(out.bytes.end(), chunk, chunk + chunkSize);
        }
        at += chunkSize;
        if (type == "IEND") {
            return pngDataCanFill(pixelBits, imageDataBytes) ||
                   refuse("PNG: the image claims %u x %u pixels, more than its %llu bytes of "
                          "image data can hold",
                          out.width, out.height, static_cast<unsigned long long>(imageDataBytes));
        }
    }
}

// Walks the markers to the first scan: a baseline or progressive frame header of 8-bit samples in
// one or three components before it, and the end marker somewhere after it. Exif segments (APP1
// "Exif\0\0") are left out.
bool prepareJpeg(const Bytes& file, Prepared& out) {
    out.bytes.assign(file.data(), file.data() + 2);
    out.type = "image/jpeg";
    std::size_t at = 2;
    bool frame = false;
    while (true) {
        while (file.size() - at >= 2 && file[at] == 0xFF && file[at + 1] == 0xFF) {
            ++at; // fill bytes before a marker
        }
        if (file.size() - at < 4 || file[at] != 0xFF) {
            return refuse("JPEG: the file ends, or its markers break off, before the first scan");
        }
        const std::uint8_t marker = file[at + 1];
        const std::uint32_t length = bigEndian16(&file[at + 2]);
        if (marker == 0xD9 || length < 2 || file.size() - at - 2 < length) {
            return refuse(
                "JPEG: a segment runs past the end of the file, or it ends before a scan");
        }
        const std::uint8_t* segment = &file[at + 4];
        const bool startOfFrame =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (startOfFrame) {
            if (length < 8 || frame) {
                return refuse("JPEG: a frame header that is short or not the only one");
            }
            const std::uint8_t precision = segment[0];
            const std::uint8_t components = segment[5];
            out.height = bigEndian16(segment + 1);
            out.width = bigEndian16(segment + 3);
            // Four components are CMYK or YCCK, which have no sound conversion to RGB without
            // their profile; 12-bit samples the native decoder does not read either.
            if (components == 4) {
                return refuse("JPEG: a four-colour (CMYK or YCCK) image, which has no RGB without "
                              "its colour profile");
            }
            if (precision != 8 || (components != 1 && components != 3)) {
                return refuse("JPEG: %u-bit samples in %u components; 8-bit grey or colour is "
                              "decoded",
                              precision, components);
            }
            if (!jpegPixelsWithinBound(out.width, out.height,
                                       static_cast<long long>(file.size()))) {
                return refuse("JPEG: the image claims %u x %u pixels, more than its %zu bytes can "
                              "hold",
                              out.width, out.height, file.size());
            }
            frame = true;
        }
        const bool exif = marker == 0xE1 && length >= 8 && std::memcmp(segment, "Exif\0\0", 6) == 0;
        if (!exif) {
            out.bytes.insert(out.bytes.end(), file.data() + at, file.data() + at + 2 + length);
        }
        at += 2 + length;
        if (marker == 0xDA) {
            break;
        }
    }
    if (!frame) {
        return refuse("JPEG: a scan before any frame header");
    }
    static constexpr std::uint8_t kEnd[2] = {0xFF, 0xD9};
    if (memmem(file.data() + at, file.size() - at, kEnd, sizeof kEnd) == nullptr) {
        return refuse("JPEG: the file ends in its scans, before the end marker");
    }
    // Entropy-coded data stuff every 0xFF with a 0x00, so each 0xFF 0xDA after the first scan's
    // header starts another scan.
    int scans = 1;
    for (std::size_t i = at; i + 1 < file.size(); ++i) {
        if (file[i] == 0xFF && file[i + 1] == 0xDA && ++scans > kMaxJpegScans) {
            return refuse("JPEG: more than %d scans", kMaxJpegScans);
        }
    }
    out.bytes.insert(out.bytes.end(), file.data() + at, file.data() + file.size());
    return true;
}

// Decodes `size` bytes of `type` at `bytes` with the browser's decoder (imageDecodeWeb.js, where
// a decode of the same bytes may have begun as the page preloaded its files) and, when the image
// has `width` x `height` pixels, writes them as RGBA rows into `pixels`, the image's bottom row
// first when `flip`. 1 on success, 0 when the browser cannot decode it or gives another size.
// clang-format off
EM_ASYNC_JS(int, decodeInBrowser, (const std::uint8_t* bytes, std::size_t size, const char* type,
                                   std::uint32_t width, std::uint32_t height,
                                   std::uint8_t* pixels, int flip), {
    var decoded = await Module["quillmereImages"].decodeOnce(HEAPU8.slice(bytes, bytes + size),
                                                             UTF8ToString(type), width, height);
    if (!decoded || decoded.width !== width || decoded.height !== height)
        return 0;
    var rowBytes = width * 4;
    for (var row = 0; row < height; ++row) {
        var target = pixels + (flip ? height - 1 - row : row) * rowBytes;
        HEAPU8.set(decoded.rgba.subarray(row * rowBytes, (row + 1) * rowBytes), target);
    }
    return 1;
});
// clang-format on

} // namespace

extern "C" {

demoImageRec* imgLoadImage(const char* filepathname, int flipRows) {
    clearRefusal();
    if (filepathname == nullptr) {
        refuse("no file was named (the path is NULL)");
        return nullptr;
    }
    FilePtr file(std::fopen(filepathname, "rb"));
    if (!file) {
        refuse("cannot open: %s", std::strerror(errno));
        return nullptr;
    }
    Bytes bytes;
    if (!readWhole(file.get(), bytes)) {
        return nullptr;
    }
    file.reset();
    // The format is told by the first bytes, never by the name.
    static constexpr std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    static constexpr std::uint8_t kJpegStart[3] = {0xFF, 0xD8, 0xFF};
    Prepared prepared;
    bool known = false;
    if (bytes.size() >= sizeof kPngSignature &&
        std::memcmp(bytes.data(), kPngSignature, sizeof kPngSignature) == 0) {
        known = preparePng(bytes, prepared);
    } else if (bytes.size() >= sizeof kJpegStart &&
               std::memcmp(bytes.data(), kJpegStart, sizeof kJpegStart) == 0) {
        known = prepareJpeg(bytes, prepared);
    } else {
        refuse("neither a PNG nor a JPEG file (the module decodes those two)");
    }
    if (!known) {
        return nullptr;
    }
    bytes = Bytes(); // the browser gets its own copy
    const bool png = std::string_view(prepared.type) == "image/png";
    ImagePtr image = makeImage(png ? "PNG" : "JPEG", prepared.width, prepared.height);
    if (!image) {
        return nullptr;
    }
    if (decodeInBrowser(prepared.bytes.data(), prepared.bytes.size(), prepared.type, image->width,
                        image->height, image->data, flipRows != 0) == 0) {
        refuse("%s: the browser cannot decode it", png ? "PNG" : "JPEG");
        return nullptr;
    }
    // The drawing surface has no alpha: the fourth byte of every pixel is opaque.
    const std::size_t count = std::size_t{image->width} * image->height;
    for (std::size_t i = 0; i < count; ++i) {
        image->data[4 * i + 3] = 0xFF;
    }
    return image.release();
}

} // extern "C"
