// PNG (libspng) and JPEG (TurboJPEG) files decoded straight into tightly packed RGBA8 rows.
// The decoders write each row where it belongs, flipped or not, so the rows are never moved
// afterwards. Only images with an alpha channel get their fourth byte set once decoded: row by
// row while the row is still in cache, or, for an interlaced PNG (whose rows fill over several
// passes), in one pass over the finished image.
#include "assets/imageUtil.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <spng.h>
#include <turbojpeg.h>

namespace {

constexpr std::uint32_t kGLRGBA = 0x1908;
constexpr std::uint32_t kGLUnsignedByte = 0x1401;

// The largest texture side the module uploads. It also keeps height * rowByteSize within the
// record's signed 32-bit size: 16384 * 16384 * 4 is 1 GiB.
constexpr std::uint32_t kMaxSide = 16384;
// libspng keeps ancillary chunks (text, profiles) in memory: these bound what a small crafted
// file can make it allocate.
constexpr std::size_t kPngChunkSizeLimit = 16u << 20;
constexpr std::size_t kPngChunkCacheLimit = 64u << 20;
// Files are read whole, with one read, and decoded from memory; no image file this module
// can upload is larger.
constexpr long kMaxFileSize = INT32_MAX;

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

struct SpngFree {
    void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};
struct TjFree {
    void operator()(void* handle) const { tjDestroy(handle); }
};

// Owns a record under construction; release() hands it to the caller.
struct ImageDeleter {
    void operator()(demoImageRec* image) const { imgDestroyImage(image); }
};
using ImagePtr = std::unique_ptr<demoImageRec, ImageDeleter>;

// The whole file in memory.
struct Bytes {
    std::unique_ptr<unsigned char, decltype(&std::free)> data{nullptr, &std::free};
    std::size_t size = 0;
};

bool readWhole(std::FILE* file, Bytes& out) {
    if (std::fseek(file, 0, SEEK_END) != 0) {
        return false;
    }
    long length = std::ftell(file);
    if (length <= 0 || length > kMaxFileSize || std::fseek(file, 0, SEEK_SET) != 0) {
        return false;
    }
    out.size = static_cast<std::size_t>(length);
    out.data.reset(static_cast<unsigned char*>(std::malloc(out.size)));
    return out.data && std::fread(out.data.get(), 1, out.size, file) == out.size;
}

// A record with an uninitialised pixel buffer for width x height, or null when the size is
// refused (zero, beyond the side limit, or more than 32 bits of bytes) or out of memory.
ImagePtr makeImage(std::uint32_t width, std::uint32_t height) {
    if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide) {
        return nullptr;
    }
    std::uint64_t bytes = std::uint64_t{width} * height * 4;
    if (bytes > INT32_MAX) {
        return nullptr;
    }
    ImagePtr image(static_cast<demoImageRec*>(std::calloc(1, sizeof(demoImageRec))));
    if (!image) {
        return nullptr;
    }
    image->data = static_cast<std::uint8_t*>(std::malloc(static_cast<std::size_t>(bytes)));
    if (image->data == nullptr) {
        return nullptr;
    }
    image->width = width;
    image->height = height;
    image->rowByteSize = width * 4;
    image->size = static_cast<std::int32_t>(bytes);
    image->format = kGLRGBA;
    image->type = kGLUnsignedByte;
    return image;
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

ImagePtr decodePng(const Bytes& file, bool flip) {
    std::unique_ptr<spng_ctx, SpngFree> ctx(spng_ctx_new(0));
    if (!ctx || spng_set_image_limits(ctx.get(), kMaxSide, kMaxSide) != 0 ||
        spng_set_chunk_limits(ctx.get(), kPngChunkSizeLimit, kPngChunkCacheLimit) != 0 ||
        spng_set_png_buffer(ctx.get(), file.data.get(), file.size) != 0) {
        return nullptr;
    }
    spng_ihdr ihdr{};
    if (spng_get_ihdr(ctx.get(), &ihdr) != 0) {
        return nullptr;
    }
    ImagePtr image = makeImage(ihdr.width, ihdr.height);
    std::size_t decodedSize = 0;
    if (!image || spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &decodedSize) != 0 ||
        decodedSize != static_cast<std::size_t>(image->size)) {
        return nullptr;
    }
    // Without SPNG_DECODE_TRNS a tRNS chunk is not applied: palette and grey images come out
    // opaque as they are; only images with their own alpha channel need it overwritten.
    bool hasAlpha = ihdr.color_type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA ||
                    ihdr.color_type == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
    bool interlaced = ihdr.interlace_method != SPNG_INTERLACE_NONE;
    if (spng_decode_image(ctx.get(), nullptr, 0, SPNG_FMT_RGBA8, SPNG_DECODE_PROGRESSIVE) != 0) {
        return nullptr;
    }
    // An interlaced image fills each row over several passes; every pass writes its pixels
    // into the row that the row number names, so flipping works for both kinds.
    int status = 0;
    do {
        spng_row_info info{};
        status = spng_get_row_info(ctx.get(), &info);
        if (status == SPNG_EOI) {
            break; // the last pass had no pixels left for any row
        }
        if (status != 0 || info.row_num >= image->height) {
            return nullptr;
        }
        std::uint8_t* row = rowOf(*image, info.row_num, flip);
        status = spng_decode_row(ctx.get(), row, image->rowByteSize);
        if (status != 0 && status != SPNG_EOI) {
            return nullptr;
        }
        if (hasAlpha && !interlaced) {
            makeOpaque(row, image->width);
        }
    } while (status != SPNG_EOI);
    if (hasAlpha && interlaced) {
        makeOpaque(image->data, std::size_t{image->width} * image->height);
    }
    // Reads on to the end chunk: a file cut short after its pixel data is refused too, and
    // so is one whose end chunk lacks bytes of its checksum, which libspng lets pass.
    if (spng_decode_chunks(ctx.get()) != 0 || !hasEndChunk(file)) {
        return nullptr;
    }
    return image;
}

ImagePtr decodeJpeg(const Bytes& file, bool flip) {
    auto size = static_cast<unsigned long>(file.size);
    const unsigned char* bytes = file.data.get();
    std::unique_ptr<void, TjFree> tj(tjInitDecompress());
    int width = 0;
    int height = 0;
    int subsampling = 0;
    int colorspace = 0;
    if (!tj || tjDecompressHeader3(tj.get(), bytes, size, &width, &height, &subsampling,
                                   &colorspace) != 0) {
        return nullptr;
    }
    // Four-colour print images have no sound conversion to RGB without their profile.
    if (colorspace == TJCS_CMYK || colorspace == TJCS_YCCK || width <= 0 || height <= 0) {
        return nullptr;
    }
    ImagePtr image =
        makeImage(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
    if (!image) {
        return nullptr;
    }
    // TJPF_RGBA writes 0xFF into the fourth byte; a warning (a truncated or damaged stream)
    // fails the decode instead of leaving grey rows behind.
    int flags = TJFLAG_STOPONWARNING | TJFLAG_LIMITSCANS | (flip ? TJFLAG_BOTTOMUP : 0);
    if (tjDecompress2(tj.get(), bytes, size, image->data, width,
                      static_cast<int>(image->rowByteSize), height, TJPF_RGBA, flags) != 0) {
        return nullptr;
    }
    return image;
}

} // namespace

extern "C" {

demoImageRec* imgLoadImage(const char* filepathname, int flipRows) {
    if (filepathname == nullptr) {
        return nullptr;
    }
    FilePtr file(std::fopen(filepathname, "rb"));
    if (!file) {
        return nullptr;
    }
    Bytes bytes;
    if (!readWhole(file.get(), bytes)) {
        return nullptr;
    }
    file.reset();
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
    }
    return image.release();
}

void imgDestroyImage(demoImageRec* image) {
    if (image == nullptr) {
        return;
    }
    std::free(image->data);
    std::free(image);
}

} // extern "C"
