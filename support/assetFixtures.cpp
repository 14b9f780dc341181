// SPDX-License-Identifier: MIT
#include "support/assetFixtures.h"

#include "assets/modelFormat.h"
#include "tools/modelwriter/modelWriter.h"

#include <algorithm>
#include <cstdio> // before jpeglib.h
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <jpeglib.h>
#include <spng.h>
#include <stdexcept>
#include <turbojpeg.h>

namespace quillmere::fixtures {

namespace fmt = modelformat;

namespace {

// The bytes go in as they lie in memory, so the host's byte order becomes the order in the buffer,
// and the size of T alone decides how many are added. Callers cast to choose the width: a
// std::uint16_t adds two bytes, a float four. T must be trivially copyable.
template <typename T>
void put(Bytes& out, T value) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(&value);
    out.insert(out.end(), p, p + sizeof value);
}

} // namespace

// The record borrows: its pointers lead into this model's vectors, so the model must outlive it,
// and no vector may grow or be replaced while it is in use. The four array sizes count bytes, not
// items, and must fit in 32 signed bits.
demoModelRec OwnedModel::record() {
    demoModelRec m{};
    m.numVertices = numVertices;
    // An empty vector's data() may or may not be null, so an absent array is turned into a
    // definite null, beside a size of 0.
    auto view = [](Bytes& b) { return b.empty() ? nullptr : b.data(); };
    m.positions = view(positions);
    m.positionType = positionType;
    m.positionSize = positionSize;
    m.positionArraySize = static_cast<std::int32_t>(positions.size());
    m.texcoords = view(texcoords);
    m.texcoordType = texcoordType;
    m.texcoordSize = texcoordSize;
    m.texcoordArraySize = static_cast<std::int32_t>(texcoords.size());
    m.normals = view(normals);
    m.normalType = normalType;
    m.normalSize = normalSize;
    m.normalArraySize = static_cast<std::int32_t>(normals.size());
    m.elements = view(elements);
    m.elementType = elementType;
    m.numElements = numElements;
    m.elementArraySize = static_cast<std::int32_t>(elements.size());
    return m;
}

// Builds a slanted sheet of vertices, row by row, and joins neighbours into triangles. With 20
// vertices a row holds 4, which makes 5 rows, 4 x 3 = 12 squares and 72 indices. With 9, the last
// row holds one vertex, which no triangle uses, and there are 18 indices.
OwnedModel gridModel(std::uint32_t vertexCount, std::uint32_t elementType) {
    OwnedModel m;
    m.numVertices = vertexCount;
    m.positionType = m.texcoordType = m.normalType = fmt::kGLFloat;
    m.positionSize = 3;
    m.texcoordSize = 2;
    m.normalSize = 3;
    // Rows of 256 vertices (4 for small grids); the last row may be short.
    const std::uint32_t kRow = vertexCount >= 1024 ? 256 : 4;
    for (std::uint32_t v = 0; v < vertexCount; ++v) {
        float x = static_cast<float>(v % kRow);
        float z = static_cast<float>(v / kRow);
        for (float f : {x, 0.25f * x - 0.5f * z, z}) {
            put(m.positions, f);
        }
        // The first coordinate stays below 1, while the second counts rows against the row length
        // and can reach or pass it: in the 20-vertex grid the last row gives 4 / 4 = 1.
        put(m.texcoords, x / static_cast<float>(kRow));
        put(m.texcoords, z / static_cast<float>(kRow));
        for (float f : {0.0f, 1.0f, 0.0f}) {
            put(m.normals, f);
        }
    }
    m.elementType = elementType;
    // Any element type other than kGLUnsignedInt is written as 16 bits, though m.elementType keeps
    // the type passed in. Indices above 65535 do not fit that form. numElements has to be counted
    // here, since elements.size() is in bytes.
    auto index = [&](std::uint32_t i) {
        if (elementType == fmt::kGLUnsignedInt) {
            put(m.elements, i);
        } else {
            put(m.elements, static_cast<std::uint16_t>(i));
        }
        ++m.numElements;
    };
    // The bound keeps the square's far corner, v + kRow + 1, inside the vertices, also when the
    // last row is short. Adding on the left rather than subtracting from vertexCount avoids
    // unsigned wrap-around for tiny grids.
    for (std::uint32_t v = 0; v + kRow + 1 < vertexCount; ++v) {
        // The last vertex of a row has no right-hand neighbour: v + 1 would be the start of the
        // next row, and the triangle would stretch across the whole sheet.
        if (v % kRow == kRow - 1) {
            continue;
        }
        // Two triangles with the same winding share the diagonal from v + 1 to v + kRow. For v = 0
        // and rows of 4 they are 0, 4, 1 and 1, 4, 5.
        for (std::uint32_t i : {v, v + kRow, v + 1, v + 1, v + kRow, v + kRow + 1}) {
            index(i);
        }
    }
    // Grids of 3 to 5 vertices have no complete square, so they get one triangle from the first
    // three vertices. Below 3 the model has no elements, and record() gives a null elements
    // pointer.
    if (m.numElements == 0 && vertexCount >= 3) {
        for (std::uint32_t i : {0u, 1u, 2u}) {
            index(i);
        }
    }
    return m;
}

// Every attribute has one byte per vertex, and the multiplied values wrap modulo 256: vertex 37
// has texture coordinate 259 - 256 = 3. The indices are copied as given, with no check against
// vertexCount.
OwnedModel byteModel(std::uint32_t vertexCount, const std::vector<std::uint32_t>& indices32) {
    OwnedModel m;
    m.numVertices = vertexCount;
    m.positionType = m.texcoordType = m.normalType = fmt::kGLUnsignedByte;
    m.positionSize = m.texcoordSize = m.normalSize = 1;
    for (std::uint32_t v = 0; v < vertexCount; ++v) {
        m.positions.push_back(static_cast<std::uint8_t>(v));
        m.texcoords.push_back(static_cast<std::uint8_t>(v * 7));
        m.normals.push_back(static_cast<std::uint8_t>(v * 13));
    }
    m.elementType = fmt::kGLUnsignedInt;
    for (std::uint32_t i : indices32) {
        put(m.elements, i);
    }
    m.numElements = static_cast<std::uint32_t>(indices32.size());
    return m;
}

// One error code runs through all the steps: after the first failure the later ones are skipped,
// the context is still freed, and only then is the exception thrown.
Bytes encodePng(const PngImage& image) {
    spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
    if (ctx == nullptr) {
        throw std::runtime_error("spng_ctx_new");
    }
    spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
    // Zeroing also sets the compression and filter methods, for which 0 is the only value PNG
    // defines.
    spng_ihdr ihdr{};
    ihdr.width = image.width;
    ihdr.height = image.height;
    ihdr.bit_depth = static_cast<std::uint8_t>(image.bitDepth);
    ihdr.color_type = static_cast<std::uint8_t>(image.colorType);
    ihdr.interlace_method = image.interlaced ? SPNG_INTERLACE_ADAM7 : SPNG_INTERLACE_NONE;
    int err = spng_set_ihdr(ctx, &ihdr);
    if (err == 0 && !image.paletteRGB.empty()) {
        spng_plte plte{};
        plte.n_entries = static_cast<std::uint32_t>(image.paletteRGB.size() / 3);
        for (std::uint32_t i = 0; i < plte.n_entries; ++i) {
            plte.entries[i].red = image.paletteRGB[3 * i];
            plte.entries[i].green = image.paletteRGB[3 * i + 1];
            plte.entries[i].blue = image.paletteRGB[3 * i + 2];
        }
        err = spng_set_plte(ctx, &plte);
    }
    // These alphas belong to palette entries in order. The list may be shorter than the palette,
    // and the entries it leaves out are opaque.
    if (err == 0 && !image.paletteAlpha.empty()) {
        spng_trns trns{};
        trns.n_type3_entries = static_cast<std::uint32_t>(image.paletteAlpha.size());
        std::memcpy(trns.type3_alpha, image.paletteAlpha.data(), image.paletteAlpha.size());
        err = spng_set_trns(ctx, &trns);
    }
    if (err == 0) {
        // SPNG_FMT_PNG takes pixels in the image's own colour type and depth, with 16-bit samples
        // in host byte order, which is what put() produces. Finalizing writes the end chunk,
        // without which the buffer would not be a complete file.
        err = spng_encode_image(ctx, image.pixels.data(), image.pixels.size(), SPNG_FMT_PNG,
                                SPNG_ENCODE_FINALIZE);
    }
    Bytes out;
    if (err == 0) {
        std::size_t length = 0;
        // The buffer now belongs to the caller and does not go with the context, so it is copied
        // and then released with free().
        void* png = spng_get_png_buffer(ctx, &length, &err);
        if (png != nullptr) {
            const auto* p = static_cast<const std::uint8_t*>(png);
            out.assign(p, p + length);
            std::free(png);
        }
    }
    spng_ctx_free(ctx);
    if (err != 0) {
        throw std::runtime_error(std::string("PNG encode: ") + spng_strerror(err));
    }
    return out;
}

Bytes encodeJpeg(const Bytes& pixels, int width, int height, int pixelFormat, int subsampling,
                 int quality) {
    tjhandle tj = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long length = 0;
    // A pitch of 0 means the rows are packed without padding. As jpeg starts out null, the library
    // allocates the output itself, and it has to be released with tjFree.
    int err = tjCompress2(tj, pixels.data(), width, 0, height, pixelFormat, &jpeg, &length,
                          subsampling, quality, TJFLAG_ACCURATEDCT);
    Bytes out;
    if (err == 0) {
        out.assign(jpeg, jpeg + length);
    }
    tjFree(jpeg);
    // The text lives in the compressor handle, so it is copied before tjDestroy.
    std::string message = tjGetErrorStr2(tj);
    tjDestroy(tj);
    if (err != 0) {
        throw std::runtime_error("JPEG encode: " + message);
    }
    return out;
}

namespace {

// A progression of `count` scans for one component: the DC scan, then the 63 AC coefficients
// in count - 1 scans, bands of one or more coefficients, the first few bands sent in two halves
// (bit 0 in a refinement scan of its own) once there are more scans than coefficients.
std::vector<jpeg_scan_info> greyProgression(int count) {
    // Two scans are the least, DC and one band of all the AC coefficients. The most is 1 + 2 x 63
    // = 127, with each coefficient a band of its own and each band split.
    if (count < 2 || count > 127) {
        throw std::invalid_argument("a grey progression has 2 to 127 scans");
    }
    const int acScans = count - 1;
    // For 101 scans there are 100 AC scans: 63 bands of one coefficient, 37 of them split, so 1 +
    // 63 + 37 = 101.
    const int bands = std::min(acScans, 63);
    const int refined = acScans - bands;
    std::vector<jpeg_scan_info> scans;
    scans.push_back({1, {0, 0, 0, 0}, 0, 0, 0, 0});
    int first = 1;
    for (int b = 0; b < bands; ++b) {
        // Bands are 63 / bands wide, rounded down, and the last takes what is left. Five scans
        // give four bands: 1-15, 16-30, 31-45 and 46-63.
        int last = b == bands - 1 ? 63 : first + 63 / bands - 1;
        bool split = b < refined;
        // The last two numbers are the previous and the current bit position. A split band first
        // goes out without bit 0 (0, 1), then the refinement adds it (1, 0), and must come after
        // the scan it refines.
        scans.push_back({1, {0, 0, 0, 0}, first, last, 0, split ? 1 : 0});
        if (split) {
            scans.push_back({1, {0, 0, 0, 0}, first, last, 1, 0});
        }
        first = last + 1;
    }
    return scans;
}

} // namespace

Bytes encodeJpegWith(const JpegOptions& o) {
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr errors{};
    // The standard handler prints its message and exits the process, so the calls below go
    // unchecked. It must be in place before jpeg_create_compress, which may already report through
    // it.
    cinfo.err = jpeg_std_error(&errors); // a fixture that cannot be made ends the test run
    jpeg_create_compress(&cinfo);
    unsigned char* jpeg = nullptr;
    unsigned long length = 0;
    jpeg_mem_dest(&cinfo, &jpeg, &length);
    cinfo.image_width = static_cast<JDIMENSION>(o.width);
    cinfo.image_height = static_cast<JDIMENSION>(o.height);
    cinfo.input_components = o.components;
    cinfo.in_color_space = o.components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    // This needs the input colour space set above and overwrites sampling, coding and scan
    // settings, so every choice of those has to follow it.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 100, TRUE);
    for (int c = 0; c < cinfo.num_components; ++c) {
        // The default for colour halves the chroma both ways; factors of 1 keep every component at
        // full size.
        cinfo.comp_info[c].h_samp_factor = cinfo.comp_info[c].v_samp_factor = 1;
    }
    cinfo.arith_code = o.arithmetic ? TRUE : FALSE;
    std::vector<jpeg_scan_info> script;
    // A scan count takes precedence over the progressive flag. The script describes component 0
    // alone, so it suits one-component images. cinfo only points into it, which is why the vector
    // is declared outside this block and lives until compression has finished.
    if (o.scans > 0) {
        script = greyProgression(o.scans);
        cinfo.scan_info = script.data();
        cinfo.num_scans = static_cast<int>(script.size());
    } else if (o.progressive) {
        jpeg_simple_progression(&cinfo);
    }
    jpeg_start_compress(&cinfo, TRUE);
    const std::size_t rowSize = static_cast<std::size_t>(o.width) * o.components;
    // Without pixels the image is an even mid-grey. Pixels that are given must fill rowSize x
    // height bytes, as the loop below reads that many.
    Bytes pixels =
        o.pixels.empty() ? Bytes(rowSize * static_cast<std::size_t>(o.height), 128) : o.pixels;
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = pixels.data() + cinfo.next_scanline * rowSize;
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    // jpeg and length have their final values only once jpeg_finish_compress has run.
    Bytes out(jpeg, jpeg + length);
    std::free(jpeg);
    // Only the header's size changes; the coded data still describes the real one. claimWidth
    // alone switches this on, and claimHeight is then written whatever it is. A claimed width of
    // 300 becomes the bytes 01 2C.
    if (o.claimWidth > 0) {
        // The frame header: FF Cn, length, precision, then height and width, big-endian.
        for (std::size_t i = 2; i + 8 < out.size(); ++i) {
            std::uint8_t m = out[i + 1];
            // C4, C8 and CC fall within the range but are not frame headers: they mark Huffman
            // tables, a reserved code and arithmetic conditioning.
            if (out[i] == 0xFF && m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC) {
                out[i + 5] = static_cast<std::uint8_t>(o.claimHeight >> 8);
                out[i + 6] = static_cast<std::uint8_t>(o.claimHeight);
                out[i + 7] = static_cast<std::uint8_t>(o.claimWidth >> 8);
                out[i + 8] = static_cast<std::uint8_t>(o.claimWidth);
                break;
            }
        }
    }
    return out;
}

// Depends on the position alone, so a test can work out any pixel again. Channels wrap modulo 256:
// at (4, 3) they are 181, 166 and 303 - 256 = 47.
void patternRGB(std::uint32_t x, std::uint32_t y, std::uint8_t rgb[3]) {
    rgb[0] = static_cast<std::uint8_t>(x * 37 + y * 11);
    rgb[1] = static_cast<std::uint8_t>(y * 53 + 7);
    rgb[2] = static_cast<std::uint8_t>((x ^ y) * 29 + 100);
}

// A file that cannot be opened gives empty bytes, not an exception, just as an empty file does.
Bytes readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Each three bytes form a 24-bit number that is cut into four 6-bit digits. Missing bytes count as
// zero and their digits become '=': the single byte 4D gives digits 19 and 16, hence "TQ==".
std::string base64(const Bytes& in) {
    static const char* t = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < in.size(); i += 3) {
        std::uint32_t v = std::uint32_t(in[i]) << 16;
        if (i + 1 < in.size())
            v |= std::uint32_t(in[i + 1]) << 8;
        if (i + 2 < in.size())
            v |= in[i + 2];
        out += t[(v >> 18) & 63];
        out += t[(v >> 12) & 63];
        out += i + 1 < in.size() ? t[(v >> 6) & 63] : '=';
        out += i + 2 < in.size() ? t[v & 63] : '=';
    }
    return out;
}

void writeFile(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    // A failed open is caught here too, because writing to such a stream leaves it failed.
    if (!out) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

void writeModelSeeds(const std::filesystem::path& dir) {
    std::filesystem::create_directories(dir);
    // The model is taken by value because record() points into it: this copy stays alive until
    // encodeModel has returned.
    auto save = [&](const std::string& name, OwnedModel model, const ModelWriteOptions& opt) {
        demoModelRec r = model.record();
        writeFile(dir / name, encodeModel(r, opt).bytes);
    };
    save("grid16", gridModel(20, fmt::kGLUnsignedShort), {});
    save("grid32", gridModel(20, fmt::kGLUnsignedInt), {});
    ModelWriteOptions reversed;
    reversed.blockOrder = {fmt::Block::Normal, fmt::Block::Texcoord, fmt::Block::Position,
                           fmt::Block::Element};
    reversed.gapBytes = 3;
    save("reversed", gridModel(9, fmt::kGLUnsignedInt), reversed);
    ModelWriteOptions shortHeaders;
    // By the offsets in DamagedModels.h, the component and item counts start at bytes 12 and 16 of
    // a block header, so one of 12 bytes ends just before them.
    shortHeaders.blockHeaderSize = 12;
    save("shortheaders", gridModel(9, fmt::kGLUnsignedShort), shortHeaders);
    save("bytes", byteModel(5, {0, 1, 2, 2, 3, 4}), {});
}

void writeImageSeeds(const std::filesystem::path& dir) {
    std::filesystem::create_directories(dir);
    auto rgb = [](std::uint32_t w, std::uint32_t h) {
        Bytes px;
        for (std::uint32_t y = 0; y < h; ++y) {
            for (std::uint32_t x = 0; x < w; ++x) {
                std::uint8_t c[3];
                patternRGB(x, y, c);
                px.insert(px.end(), c, c + 3);
            }
        }
        return px;
    };
    PngImage png{5, 4, SPNG_COLOR_TYPE_TRUECOLOR, 8, false, rgb(5, 4), {}, {}};
    writeFile(dir / "rgb.png", encodePng(png));
    png.interlaced = true;
    writeFile(dir / "rgb-interlaced.png", encodePng(png));
    // Pixels of 2 bits are packed from the high end, each row starting a new byte. 1B is 00 01 10
    // 11, so the first row is 0, 1, 2 and the last two bits are padding.
    PngImage grey{3, 3, SPNG_COLOR_TYPE_GRAYSCALE, 2, false, {0x1B, 0x6C, 0xE4}, {}, {}};
    writeFile(dir / "grey2.png", encodePng(grey));
    // Three colours but two alphas: index 0 is half transparent, index 1 opaque, and index 2
    // opaque for want of an entry.
    PngImage palette{4,
                     2,
                     SPNG_COLOR_TYPE_INDEXED,
                     8,
                     false,
                     {0, 1, 2, 1, 2, 0, 1, 2},
                     {255, 0, 0, 0, 255, 0, 0, 0, 255},
                     {128, 255}};
    writeFile(dir / "palette-trns.png", encodePng(palette));
    Bytes rgba16;
    for (int i = 0; i < 2 * 2 * 4; ++i) {
        put(rgba16, static_cast<std::uint16_t>(i * 4000));
    }
    writeFile(dir / "rgba16.png",
              encodePng({2, 2, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 16, false, rgba16, {}, {}}));
    // With this subsampling a coded unit covers 16 x 16 pixels, so a 9 x 7 image fills only part
    // of one.
    writeFile(dir / "rgb.jpg", encodeJpeg(rgb(9, 7), 9, 7, TJPF_RGB, TJSAMP_420, 80));
    writeFile(dir / "grey.jpg", encodeJpeg(Bytes(8 * 8, 77), 8, 8, TJPF_GRAY, TJSAMP_GRAY, 80));
    JpegOptions arithmetic{9, 7, 3, rgb(9, 7), true, true};
    writeFile(dir / "rgb-arithmetic-progressive.jpg", encodeJpegWith(arithmetic));
    JpegOptions progressive{9, 7, 3, rgb(9, 7), false, true};
    writeFile(dir / "rgb-progressive.jpg", encodeJpegWith(progressive));
    JpegOptions longProgression{8, 8, 1, {}, false, false, 101};
    writeFile(dir / "grey-101-scans.jpg", encodeJpegWith(longProgression));
    Bytes rgba(3 * 3 * 4, 0x80);
    // At 3 x 3 the second and third Adam7 passes hold no pixels, as they start at column 4 and row
    // 4.
    writeFile(dir / "rgba-interlaced.png",
              encodePng({3, 3, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 8, true, rgba, {}, {}}));
    // A single pixel falls in the first pass and leaves the other six empty.
    writeFile(dir / "grey-1x1-interlaced.png",
              encodePng({1, 1, SPNG_COLOR_TYPE_GRAYSCALE, 8, true, {0x40}, {}, {}}));
}

} // namespace quillmere::fixtures
