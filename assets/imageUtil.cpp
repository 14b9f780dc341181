// SPDX-License-Identifier: MIT
// PNG (libspng) and JPEG (libjpeg) files decoded straight into tightly packed RGBA8 rows.
// The decoders write each row where it belongs, flipped or not, so the rows are never moved
// afterwards. Only images with an alpha channel get their fourth byte set once decoded: row by
// row while the row is still in cache, or, for an interlaced PNG (whose rows fill over several
// passes), in one pass over the finished image.
#include "assets/imageUtil.h"

#include "assets/regularFile.h"
#include "imageLimits.h"
#include "imageRecord.h"

#include <cerrno>
#include <csetjmp>
#include <cstdarg>
#include <cstdint>
#include <cstdio> // before jpeglib.h, which uses FILE without including it
#include <cstdlib>
#include <cstring>
#include <jpeglib.h>
#include <memory>
#include <spng.h>

namespace {

// libspng keeps ancillary chunks (text, profiles) in memory: these bound what a small crafted
// file can make it allocate.
constexpr std::size_t kPngChunkSizeLimit = 16u << 20;
constexpr std::size_t kPngChunkCacheLimit = 64u << 20;

using namespace quillmere::assets::imagelimits;
using namespace quillmere::assets::imagerecord;

struct SpngFree {
    void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};

// The whole file in memory.
struct Bytes {
    std::unique_ptr<unsigned char, decltype(&std::free)> data{nullptr, &std::free};
    std::size_t size = 0;
};

bool readWhole(const quillmere::assets::RegularFile& file, Bytes& out) {
    if (file.size() <= 0) {
        refuse("the file is empty");
        return false;
    }
    if (file.size() > kMaxFileSize) {
        refuse("the file has %lld bytes, more than the %lld an image may have", file.size(),
               kMaxFileSize);
        return false;
    }
    out.size = static_cast<std::size_t>(file.size());
    out.data.reset(static_cast<unsigned char*>(std::malloc(out.size)));
    if (!out.data) {
        refuse("out of memory for %zu bytes", out.size);
        return false;
    }
    if (!file.readAt(0, out.data.get(), out.size)) {
        refuse("cannot read the file: %s", std::strerror(errno));
        return false;
    }
    return true;
}

std::uint8_t* rowOf(const demoImageRec& image, std::uint32_t row, bool flip) {
    std::uint32_t index = flip ? image.height - 1 - row : row;
    return image.data + std::size_t{index} * image.rowByteSize;
}

// The drawing surface has no alpha: the fourth byte of every pixel is opaque.
void makeOpaque(std::uint8_t* pixels, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        pixels[4 * i + 3] = 0xFF;
    }
}

// The complete IEND chunk (its CRC is fixed), normally the file's last 12 bytes.
bool hasEndChunk(const Bytes& file) {
    static constexpr unsigned char kEnd[12] = {0,   0,   0,    0,    'I',  'E',
                                               'N', 'D', 0xAE, 0x42, 0x60, 0x82};
    const unsigned char* bytes = file.data.get();
    if (file.size >= sizeof kEnd &&
        std::memcmp(bytes + file.size - sizeof kEnd, kEnd, sizeof kEnd) == 0) {
        return true;
    }
    return memmem(bytes, file.size, kEnd, sizeof kEnd) != nullptr;
}

// The bytes the file's IDAT chunks hold, from their chunk headers; libspng checks the chunks
// themselves as it decodes them.
std::uint64_t imageDataBytes(const Bytes& file) {
    const unsigned char* bytes = file.data.get();
    std::uint64_t total = 0;
    for (std::size_t at = 8; file.size - at >= 12;) {
        std::uint32_t length = std::uint32_t{bytes[at]} << 24 | std::uint32_t{bytes[at + 1]} << 16 |
                               std::uint32_t{bytes[at + 2]} << 8 | bytes[at + 3];
        if (std::memcmp(bytes + at + 4, "IDAT", 4) == 0) {
            total += length;
        }
        if (length > file.size - at - 12) {
            break;
        }
        at += 12 + std::size_t{length};
    }
    return total;
}

int channelsOf(std::uint8_t colorType) {
    switch (colorType) {
    case SPNG_COLOR_TYPE_TRUECOLOR:
        return 3;
    case SPNG_COLOR_TYPE_GRAYSCALE_ALPHA:
        return 2;
    case SPNG_COLOR_TYPE_TRUECOLOR_ALPHA:
        return 4;
    default:
        return 1;
    }
}

// A PNG that libspng refuses, in its words.
Refusal refusePng(int error) {
    return refuse("PNG: %s", spng_strerror(error));
}

// The decoder set to read the file's bytes, held to the limits of what the module uploads.
bool setUpPng(spng_ctx* ctx, const Bytes& file) {
    if (int error = spng_set_image_limits(ctx, kMaxSide, kMaxSide); error != 0) {
        return refusePng(error);
    }
    if (int error = spng_set_chunk_limits(ctx, kPngChunkSizeLimit, kPngChunkCacheLimit);
        error != 0) {
        return refusePng(error);
    }
    if (int error = spng_set_png_buffer(ctx, file.data.get(), file.size); error != 0) {
        return refusePng(error);
    }
    return true;
}

// What the header claims, checked before anything is allocated for the pixels: a size within
// the side limit, and no more pixels than the file's image data can hold.
bool checkPngHeader(spng_ctx* ctx, const Bytes& file, spng_ihdr& ihdr) {
    if (int error = spng_get_ihdr(ctx, &ihdr); error != 0) {
        if ((error == SPNG_EUSER_WIDTH || error == SPNG_EUSER_HEIGHT) && file.size >= 24) {
            // Beyond the side limit: said as every refused size is said, with the header's
            // own width and height (bytes 16 to 23, big-endian, which libspng has just read).
            const auto be32 = [&](std::size_t at) {
                const std::uint8_t* p = file.data.get() + at;
                return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 |
                       std::uint32_t{p[2]} << 8 | std::uint32_t{p[3]};
            };
            return refuse("PNG: the image is %u x %u pixels; each side must be 1 to %u", be32(16),
                          be32(20), kMaxSide);
        }
        return refusePng(error);
    }
    // The pixels' own bytes, without the filter byte of each row: what deflate must at least give.
    std::uint64_t pixelBits =
        std::uint64_t{ihdr.width} * ihdr.height * channelsOf(ihdr.color_type) * ihdr.bit_depth;
    if (const std::uint64_t data = imageDataBytes(file); !pngDataCanFill(pixelBits, data)) {
        return refuse("PNG: the image claims %u x %u pixels, more than its %llu bytes of image "
                      "data can hold",
                      ihdr.width, ihdr.height, static_cast<unsigned long long>(data));
    }
    return true;
}

// The rows, each decoded straight into its place in the image, flipped or not.
bool decodePngRows(spng_ctx* ctx, const spng_ihdr& ihdr, demoImageRec& image, bool flip) {
    // Without SPNG_DECODE_TRNS a tRNS chunk is not applied: palette and grey images come out
    // opaque as they are; only images with their own alpha channel need it overwritten.
    bool hasAlpha = ihdr.color_type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA ||
                    ihdr.color_type == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
    bool interlaced = ihdr.interlace_method != SPNG_INTERLACE_NONE;
    if (int error = spng_decode_image(ctx, nullptr, 0, SPNG_FMT_RGBA8, SPNG_DECODE_PROGRESSIVE);
        error != 0) {
        return refusePng(error);
    }
    // An interlaced image fills each row over several passes; every pass writes its pixels
    // into the row that the row number names, so flipping works for both kinds.
    int status = 0;
    do {
        spng_row_info info{};
        status = spng_get_row_info(ctx, &info);
        if (status == SPNG_EOI) {
            break; // the last pass had no pixels left for any row
        }
        if (status != 0) {
            return refusePng(status);
        }
        if (info.row_num >= image.height) {
            return refuse("PNG: a row past the image's last");
        }
        std::uint8_t* row = rowOf(image, info.row_num, flip);
        status = spng_decode_row(ctx, row, image.rowByteSize);
        if (status != 0 && status != SPNG_EOI) {
            return refusePng(status);
        }
        if (hasAlpha && !interlaced) {
            makeOpaque(row, image.width);
        }
    } while (status != SPNG_EOI);
    if (hasAlpha && interlaced) {
        makeOpaque(image.data, std::size_t{image.width} * image.height);
    }
    return true;
}

ImagePtr decodePng(const Bytes& file, bool flip) {
    std::unique_ptr<spng_ctx, SpngFree> ctx(spng_ctx_new(0));
    if (!ctx) {
        return refuse("out of memory for the PNG decoder");
    }
    spng_ihdr ihdr{};
    if (!setUpPng(ctx.get(), file) || !checkPngHeader(ctx.get(), file, ihdr)) {
        return nullptr;
    }
    ImagePtr image = makeImage("PNG", ihdr.width, ihdr.height);
    if (!image) {
        return nullptr;
    }
    std::size_t decodedSize = 0;
    if (int error = spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &decodedSize); error != 0) {
        return refusePng(error);
    }
    if (decodedSize != static_cast<std::size_t>(image->size)) {
        return refuse("PNG: the decoder gives %zu bytes for %d bytes of pixels", decodedSize,
                      image->size);
    }
    if (!decodePngRows(ctx.get(), ihdr, *image, flip)) {
        return nullptr;
    }
    // Reads on to the end chunk: a file cut short after its pixel data is refused too, and
    // so is one whose end chunk lacks bytes of its checksum, which libspng lets pass.
    if (int error = spng_decode_chunks(ctx.get()); error != 0) {
        return refusePng(error);
    }
    if (!hasEndChunk(file)) {
        return refuse("PNG: the file ends before its end chunk");
    }
    return image;
}

// libjpeg reports errors by calling error_exit, which must not return: it jumps back to the
// decode, out of the library's C frames, before any object of ours with a destructor is made.
struct JpegErrors {
    jpeg_error_mgr mgr; // first: libjpeg hands back a pointer to it
    std::jmp_buf jump;
    bool told = false; // the refusal is recorded already, in our words
};

// A refusal in libjpeg's words, unless ours came first.
[[noreturn]] void jpegFail(j_common_ptr cinfo) {
    auto* errors = reinterpret_cast<JpegErrors*>(cinfo->err);
    if (!errors->told) {
        char message[JMSG_LENGTH_MAX] = {};
        (*cinfo->err->format_message)(cinfo, message);
        refuse("JPEG: %s", message);
    }
    std::longjmp(errors->jump, 1);
}

// A refusal in our own words.
[[noreturn]] __attribute__((format(printf, 2, 3))) void jpegRefuse(j_common_ptr cinfo,
                                                                   const char* format, ...) {
    va_list args;
    va_start(args, format);
    refuseWithArgs(format, args);
    va_end(args);
    reinterpret_cast<JpegErrors*>(cinfo->err)->told = true;
    jpegFail(cinfo);
}

// A warning (data that end early, a damaged scan, a bogus progression) fails the decode instead
// of leaving grey rows behind; trace messages are dropped. Nothing is printed.
void jpegMessage(j_common_ptr cinfo, int level) {
    if (level < 0) {
        jpegFail(cinfo);
    }
}

// Called between rows of every scan while the scans are read.
void jpegProgress(j_common_ptr cinfo) {
    if (reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > kMaxJpegScans) {
        jpegRefuse(cinfo, "JPEG: more than %d scans", kMaxJpegScans);
    }
}

struct JpegDecoder {
    jpeg_decompress_struct cinfo{};
    JpegErrors errors{};
    jpeg_progress_mgr progress{};
    JpegDecoder() = default;
    JpegDecoder(const JpegDecoder&) = delete;
    JpegDecoder& operator=(const JpegDecoder&) = delete;
    // Also right for a decoder whose creation failed: the library left it zero-filled.
    ~JpegDecoder() { jpeg_destroy_decompress(&cinfo); }
};

// Decodes into image, made once the decoder has taken the file's measure and, for a file of
// several scans, has read them all; false on any failure. No object with a destructor lives in
// this frame, which every libjpeg error jumps back to.
bool decodeJpegInto(JpegDecoder& d, const Bytes& file, bool flip, ImagePtr& image) {
    jpeg_decompress_struct& cinfo = d.cinfo;
    cinfo.err = jpeg_std_error(&d.errors.mgr);
    d.errors.mgr.error_exit = jpegFail;
    d.errors.mgr.emit_message = jpegMessage;
    if (setjmp(d.errors.jump) != 0) {
        return false;
    }
    jpeg_create_decompress(&cinfo);
    d.progress.progress_monitor = jpegProgress;
    cinfo.progress = &d.progress;
    jpeg_mem_src(&cinfo, file.data.get(), static_cast<unsigned long>(file.size));
    jpeg_read_header(&cinfo, TRUE);
    const auto fileSize = static_cast<long long>(file.size);
    // Four-colour print images have no sound conversion to RGB without their profile.
    if (cinfo.jpeg_color_space != JCS_GRAYSCALE && cinfo.jpeg_color_space != JCS_YCbCr &&
        cinfo.jpeg_color_space != JCS_RGB) {
        refuse("JPEG: a four-colour (CMYK or YCCK) image, which has no RGB without its colour "
               "profile");
        return false;
    }
    if (!sideAccepted(cinfo.image_width, cinfo.image_height)) {
        refuse("JPEG: the image is %u x %u pixels; each side must be 1 to %u", cinfo.image_width,
               cinfo.image_height, kMaxSide);
        return false;
    }
    if (!jpegPixelsWithinBound(cinfo.image_width, cinfo.image_height, fileSize)) {
        refuse("JPEG: the image claims %u x %u pixels, more than its %lld bytes can hold",
               cinfo.image_width, cinfo.image_height, fileSize);
        return false;
    }
    // The fourth byte comes out 0xFF. The memory limit holds for the buffers the decoder sizes
    // up front (the coefficient buffer of a file of several scans): one that would pass it makes
    // jpeg_start_decompress fail before it is allocated.
    cinfo.out_color_space = JCS_EXT_RGBA;
    cinfo.mem->max_memory_to_use =
        static_cast<long>(kJpegAllowance + kJpegBufferBytesPerFileByte * fileSize);
    jpeg_start_decompress(&cinfo);
    if (cinfo.output_components != 4) {
        refuse("JPEG: the decoder gives %d components, not 4", cinfo.output_components);
        return false;
    }
    image = makeImage("JPEG", cinfo.output_width, cinfo.output_height);
    if (!image) {
        return false;
    }
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = rowOf(*image, cinfo.output_scanline, flip);
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    // Reads on to the end marker: a file cut short after its last scan is refused too.
    jpeg_finish_decompress(&cinfo);
    return true;
}

ImagePtr decodeJpeg(const Bytes& file, bool flip) {
    JpegDecoder decoder;
    ImagePtr image;
    if (!decodeJpegInto(decoder, file, flip, image)) {
        return nullptr;
    }
    return image;
}

} // namespace

extern "C" {

demoImageRec* imgLoadImage(const char* filepathname, int flipRows) {
    clearRefusal();
    if (filepathname == nullptr) {
        return refuse("no file was named (the path is NULL)");
    }
    Bytes bytes;
    {
        quillmere::assets::RegularFile file(filepathname);
        if (file.notRegular()) {
            return refuse("not a regular file");
        }
        if (!file.isOpen()) {
            return refuse("cannot open: %s", std::strerror(file.error()));
        }
        if (!readWhole(file, bytes)) {
            return nullptr;
        }
    }
    // The format is told by the first bytes, never by the name.
    static constexpr unsigned char kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    static constexpr unsigned char kJpegStart[3] = {0xFF, 0xD8, 0xFF};
    bool flip = flipRows != 0;
    ImagePtr image;
    if (bytes.size >= sizeof kPngSignature &&
        std::memcmp(bytes.data.get(), kPngSignature, sizeof kPngSignature) == 0) {
        image = decodePng(bytes, flip);
    } else if (bytes.size >= sizeof kJpegStart &&
               std::memcmp(bytes.data.get(), kJpegStart, sizeof kJpegStart) == 0) {
        image = decodeJpeg(bytes, flip);
    } else {
        return refuse("neither a PNG nor a JPEG file (the module decodes those two)");
    }
    return image.release();
}

} // extern "C"
