// SPDX-License-Identifier: MIT
// web_test_files OUTDIR DEFAULT_TEXTURE
//
// Writes what the browser tests (web/tests) give the page and compare it with, made and decoded
// natively: images of each kind the loader meets, each with the native decoder's pixels
// (<name>.rgba, flipRows 0) or none when it refuses the file, listed in images.json; and the
// files a user might drop (a model and a texture the module takes, ones it refuses).
#include "assets/imageUtil.h"
#include "assets/modelUtil.h"
#include "support/MeshFixtures.h"
#include "support/assetFixtures.h"
#include "tools/modelwriter/modelWriter.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <spng.h>
#include <stdexcept>
#include <string>
#include <turbojpeg.h>
#include <vector>
#include <zlib.h>

namespace {

namespace fs = std::filesystem;
using quillmere::fixtures::Bytes;
using quillmere::fixtures::PngImage;

Bytes rgbPattern(std::uint32_t width, std::uint32_t height) {
    Bytes pixels;
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            std::uint8_t rgb[3];
            quillmere::fixtures::patternRGB(x, y, rgb);
            pixels.insert(pixels.end(), rgb, rgb + 3);
        }
    }
    return pixels;
}

PngImage png(std::uint32_t width, std::uint32_t height, int colorType) {
    PngImage image;
    image.width = width;
    image.height = height;
    image.colorType = colorType;
    return image;
}

PngImage pngRGB(std::uint32_t width, std::uint32_t height) {
    PngImage image = png(width, height, SPNG_COLOR_TYPE_TRUECOLOR);
    image.pixels = rgbPattern(width, height);
    return image;
}

// Opaque in the left half, every alpha from 0 up in the right half.
PngImage pngRGBA(std::uint32_t width, std::uint32_t height) {
    PngImage image = png(width, height, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA);
    const Bytes rgb = rgbPattern(width, height);
    for (std::uint32_t i = 0; i < width * height; ++i) {
        image.pixels.insert(image.pixels.end(), &rgb[3 * i], &rgb[3 * i] + 3);
        const std::uint32_t x = i % width;
        image.pixels.push_back(x < width / 2 ? 255 : static_cast<std::uint8_t>(i * 7));
    }
    return image;
}

PngImage pngGrey(std::uint32_t width, std::uint32_t height) {
    PngImage image = png(width, height, SPNG_COLOR_TYPE_GRAYSCALE);
    for (std::uint32_t i = 0; i < width * height; ++i) {
        image.pixels.push_back(static_cast<std::uint8_t>(i * 5));
    }
    return image;
}

PngImage pngPalette(std::uint32_t width, std::uint32_t height, bool transparentEntries) {
    PngImage image = png(width, height, SPNG_COLOR_TYPE_INDEXED);
    for (int entry = 0; entry < 16; ++entry) {
        for (int channel = 0; channel < 3; ++channel) {
            image.paletteRGB.push_back(static_cast<std::uint8_t>(entry * 16 + channel * 70));
        }
        if (transparentEntries) {
            image.paletteAlpha.push_back(entry < 8 ? 255 : static_cast<std::uint8_t>(entry * 9));
        }
    }
    for (std::uint32_t i = 0; i < width * height; ++i) {
        image.pixels.push_back(static_cast<std::uint8_t>((i * 3) % 16));
    }
    return image;
}

// 16-bit samples in host byte order, as the fixture encoder takes them.
PngImage pngRGB16(std::uint32_t width, std::uint32_t height) {
    PngImage image = png(width, height, SPNG_COLOR_TYPE_TRUECOLOR);
    image.bitDepth = 16;
    for (std::uint32_t i = 0; i < width * height * 3; ++i) {
        const auto sample = static_cast<std::uint16_t>(i * 2731u + 17u);
        image.pixels.insert(image.pixels.end(), reinterpret_cast<const std::uint8_t*>(&sample),
                            reinterpret_cast<const std::uint8_t*>(&sample) + 2);
    }
    return image;
}

void putBigEndian32(Bytes& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<std::uint8_t>(value >> shift));
    }
}

// A chunk inserted right after IHDR (at byte 33).
Bytes withChunk(const Bytes& file, const char* type, const Bytes& data) {
    Bytes chunk;
    putBigEndian32(chunk, static_cast<std::uint32_t>(data.size()));
    chunk.insert(chunk.end(), type, type + 4);
    chunk.insert(chunk.end(), data.begin(), data.end());
    const auto crc =
        static_cast<std::uint32_t>(crc32(0, chunk.data() + 4, static_cast<uInt>(chunk.size() - 4)));
    putBigEndian32(chunk, crc);
    Bytes out(file.begin(), file.begin() + 33);
    out.insert(out.end(), chunk.begin(), chunk.end());
    out.insert(out.end(), file.begin() + 33, file.end());
    return out;
}

// An Exif block (big-endian TIFF) with one entry: the orientation tag.
Bytes exifOrientation(std::uint16_t orientation) {
    return {'M',
            'M',
            0,
            42,
            0,
            0,
            0,
            8,
            0,
            1,
            0x01,
            0x12,
            0,
            3,
            0,
            0,
            0,
            1,
            static_cast<std::uint8_t>(orientation >> 8),
            static_cast<std::uint8_t>(orientation),
            0,
            0,
            0,
            0,
            0,
            0};
}

// An APP1 Exif segment right after the start marker.
Bytes withExifSegment(const Bytes& jpeg, std::uint16_t orientation) {
    Bytes payload = {'E', 'x', 'i', 'f', 0, 0};
    const Bytes exif = exifOrientation(orientation);
    payload.insert(payload.end(), exif.begin(), exif.end());
    const auto length = static_cast<std::uint16_t>(payload.size() + 2);
    Bytes out(jpeg.begin(), jpeg.begin() + 2);
    out.insert(out.end(), {0xFF, 0xE1, static_cast<std::uint8_t>(length >> 8),
                           static_cast<std::uint8_t>(length)});
    out.insert(out.end(), payload.begin(), payload.end());
    out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
    return out;
}

Bytes jpeg(const Bytes& pixels, int width, int height, int format, int subsampling) {
    return quillmere::fixtures::encodeJpeg(pixels, width, height, format, subsampling, 90);
}

Bytes cut(Bytes bytes, std::size_t dropped) {
    bytes.resize(bytes.size() - dropped);
    return bytes;
}

// A PNG whose first IDAT's checksum is wrong.
Bytes withBadDataChecksum(Bytes file) {
    const std::uint8_t idat[] = {'I', 'D', 'A', 'T'};
    auto found = std::search(file.begin(), file.end(), idat, idat + 4);
    const std::size_t at = static_cast<std::size_t>(found - file.begin()) - 4;
    const std::uint32_t length = std::uint32_t{file[at]} << 24 | std::uint32_t{file[at + 1]} << 16 |
                                 std::uint32_t{file[at + 2]} << 8 | file[at + 3];
    file[at + 8 + length] ^= 0x5A;
    return file;
}

// A PNG of 4 x 1 pixels whose header claims `width` x `height`, its checksum made right.
Bytes pngClaiming(std::uint32_t width, std::uint32_t height) {
    Bytes file = quillmere::fixtures::encodePng(pngRGB(4, 1));
    for (int i = 0; i < 4; ++i) {
        file[16 + i] = static_cast<std::uint8_t>(width >> (24 - 8 * i));
        file[20 + i] = static_cast<std::uint8_t>(height >> (24 - 8 * i));
    }
    const auto crc = static_cast<std::uint32_t>(crc32(0, file.data() + 12, 17));
    file[29] = static_cast<std::uint8_t>(crc >> 24);
    file[30] = static_cast<std::uint8_t>(crc >> 16);
    file[31] = static_cast<std::uint8_t>(crc >> 8);
    file[32] = static_cast<std::uint8_t>(crc);
    return file;
}

// IHDR of a 16385 x 1 image, one pixel beyond the side limit, and a valid end.
Bytes oversizedPng() {
    return pngClaiming(16385, 1);
}

// One byte a pixel, 1 where the image's own pixel is opaque.
Bytes opaquePixels(const PngImage& image) {
    Bytes opaque;
    for (std::size_t i = 0; i < std::size_t{image.width} * image.height; ++i) {
        if (image.colorType == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA) {
            opaque.push_back(image.pixels[4 * i + 3] == 255 ? 1 : 0);
        } else {
            const std::uint8_t entry = image.pixels[i];
            opaque.push_back(entry >= image.paletteAlpha.size() ||
                             image.paletteAlpha[entry] == 255);
        }
    }
    return opaque;
}

struct ImageCase {
    const char* name;
    const char* extension;
    std::function<Bytes()> make;
    // Where the browser may give other colours than the native decoder (see
    // assets/imageDecodeWeb.cpp): "alpha", pixels that are not opaque (the opaque ones are listed
    // in <name>.opaque).
    const char* differs = "";
    std::function<Bytes()> opaque = {};
};

std::string jsonString(const std::string& text) {
    return "\"" + text + "\"";
}

void writeImageCases(const fs::path& dir, const fs::path& defaultTexture) {
    using quillmere::fixtures::encodePng;
    const Bytes rgb48 = rgbPattern(48, 40);
    const Bytes grey48(48 * 40, 77);
    Bytes cmyk48;
    for (std::size_t i = 0; i < 48 * 40 * 4; ++i) {
        cmyk48.push_back(static_cast<std::uint8_t>(i * 3));
    }
    const std::vector<ImageCase> cases = {
        {"default-texture", "png", [&] { return quillmere::fixtures::readFile(defaultTexture); }},
        {"png-rgb", "png", [] { return encodePng(pngRGB(33, 17)); }},
        {"png-rgb-interlaced", "png",
         [] {
             PngImage image = pngRGB(33, 17);
             image.interlaced = true;
             return encodePng(image);
         }},
        {"png-rgba", "png", [] { return encodePng(pngRGBA(33, 17)); }, "alpha",
         [] { return opaquePixels(pngRGBA(33, 17)); }},
        {"png-grey", "png", [] { return encodePng(pngGrey(33, 17)); }},
        {"png-palette", "png", [] { return encodePng(pngPalette(33, 17, false)); }},
        {"png-palette-trns", "png", [] { return encodePng(pngPalette(33, 17, true)); }, "alpha",
         [] { return opaquePixels(pngPalette(33, 17, true)); }},
        {"png-rgb16", "png", [] { return encodePng(pngRGB16(33, 17)); }},
        // gamma 1.0: a decoder applying it would brighten every mid tone
        {"png-gamma", "png",
         [] {
             return withChunk(encodePng(pngRGB(33, 17)), "gAMA", {0, 1, 0x86, 0xA0});
         }},
        {"png-exif-turned", "png",
         [] { return withChunk(encodePng(pngRGB(33, 17)), "eXIf", exifOrientation(3)); }},
        {"jpeg-420", "jpg", [&] { return jpeg(rgb48, 48, 40, TJPF_RGB, TJSAMP_420); }},
        {"jpeg-444", "jpg", [&] { return jpeg(rgb48, 48, 40, TJPF_RGB, TJSAMP_444); }},
        {"jpeg-grey", "jpg", [&] { return jpeg(grey48, 48, 40, TJPF_GRAY, TJSAMP_GRAY); }},
        {"jpeg-exif-turned", "jpg",
         [&] { return withExifSegment(jpeg(rgb48, 48, 40, TJPF_RGB, TJSAMP_420), 6); }},
        // refused natively
        {"jpeg-cmyk", "jpg", [&] { return jpeg(cmyk48, 48, 40, TJPF_CMYK, TJSAMP_444); }},
        {"jpeg-cut-short", "jpg",
         [&] { return cut(jpeg(rgb48, 48, 40, TJPF_RGB, TJSAMP_420), 200); }},
        {"png-cut-short", "png", [] { return cut(encodePng(pngRGB(33, 17)), 12); }},
        {"png-bad-checksum", "png", [] { return withBadDataChecksum(encodePng(pngRGB(33, 17))); }},
        {"png-too-wide", "png", [] { return oversizedPng(); }},
        // More than the file's data could fill, or more scans than the decoder takes: refused
        // before a decoder sees them, on the web as natively.
        {"png-claims-16384", "png", [] { return pngClaiming(16384, 16384); }},
        {"jpeg-claims-16384", "jpg",
         [] {
             quillmere::fixtures::JpegOptions o;
             o.claimWidth = o.claimHeight = 16384;
             return quillmere::fixtures::encodeJpegWith(o);
         }},
        {"jpeg-101-scans", "jpg",
         [] {
             quillmere::fixtures::JpegOptions o;
             o.components = 1;
             o.scans = 101;
             return quillmere::fixtures::encodeJpegWith(o);
         }},
        {"not-an-image", "png",
         [] {
             const std::string text = "a text file named like an image\n";
             return Bytes(text.begin(), text.end());
         }},
    };
    fs::create_directories(dir);
    std::ofstream index(dir / "images.json");
    index << "[\n";
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const ImageCase& c = cases[i];
        const std::string file = std::string(c.name) + "." + c.extension;
        quillmere::fixtures::writeFile(dir / file, c.make());
        demoImageRec* image = imgLoadImage((dir / file).c_str(), 0);
        index << "  {\"name\": " << jsonString(c.name) << ", \"file\": " << jsonString(file)
              << ", \"differs\": " << jsonString(c.differs);
        if (c.opaque) {
            const std::string opaque = std::string(c.name) + ".opaque";
            quillmere::fixtures::writeFile(dir / opaque, c.opaque());
            index << ", \"opaque\": " << jsonString(opaque);
        }
        if (image != nullptr) {
            const std::string pixels = std::string(c.name) + ".rgba";
            quillmere::fixtures::writeFile(
                dir / pixels,
                Bytes(image->data, image->data + std::size_t{image->height} * image->rowByteSize));
            index << ", \"width\": " << image->width << ", \"height\": " << image->height
                  << ", \"pixels\": " << jsonString(pixels);
            imgDestroyImage(image);
        } else {
            index << ", \"pixels\": null, \"reason\": " << jsonString(imgLastError());
        }
        index << "}" << (i + 1 < cases.size() ? "," : "") << "\n";
    }
    index << "]\n";
}

// A model the module loads (a sheet of 4096 vertices, unlike the default character), one it
// refuses, one it loads but GL cannot draw, textures for the character: one it takes and two a
// browser takes only resized; and meshes of other formats.
void writeDroppedFiles(const fs::path& dir) {
    quillmere::fixtures::OwnedModel sheet = quillmere::fixtures::gridModel(4096, 0x1403);
    const demoModelRec record = sheet.record();
    std::string error;
    if (!quillmere::writeModelFile((dir / "sheet.model").string(), record, {}, &error)) {
        throw std::runtime_error(error);
    }
    Bytes broken = quillmere::fixtures::readFile(dir / "sheet.model");
    broken.resize(broken.size() / 2);
    quillmere::fixtures::writeFile(dir / "broken.model", broken);
    // Loads (the loader takes any component count), but GL draws positions of 1 to 4.
    quillmere::fixtures::OwnedModel wide = quillmere::fixtures::gridModel(20, 0x1403);
    wide.positionSize = 5;
    wide.positions.resize(20 * 5 * 4);
    if (!quillmere::writeModelFile((dir / "wide.model").string(), wide.record(), {}, &error)) {
        throw std::runtime_error(error);
    }
    quillmere::fixtures::writeFile(dir / "stripes.png",
                                   quillmere::fixtures::encodePng(pngRGB(256, 256)));
    quillmere::fixtures::writeFile(dir / "odd-size.png",
                                   quillmere::fixtures::encodePng(pngRGB(300, 200)));
    // Wider than WebGL's largest texture here (8192), though its sides are powers of two.
    quillmere::fixtures::writeFile(dir / "long.png",
                                   quillmere::fixtures::encodePng(pngRGB(16384, 16)));
    // Meshes to convert, as a user has them: a GLB with its texture inside, an OBJ with its MTL
    // and the PNG that names.
    namespace mesh = quillmere::fixtures;
    mesh::writeTexturedGlb(dir);
    mesh::writeTexturedObj(dir);
    // And one whose texture a browser takes only resized.
    mesh::writeFile(dir / "odd.mtl", mesh::text("newmtl skin\nmap_Kd odd-size.png\n"));
    mesh::writeFile(dir / "odd.obj", mesh::text(mesh::cubeObj("odd.mtl", 0.6, 0.9)));
    // What the page's checks rest on: the native loaders agree.
    demoModelRec* loaded = mdlLoadModel((dir / "sheet.model").c_str());
    demoModelRec* refused = mdlLoadModel((dir / "broken.model").c_str());
    const bool agreed = loaded != nullptr && refused == nullptr;
    mdlDestroyModel(loaded);
    mdlDestroyModel(refused);
    if (!agreed) {
        throw std::runtime_error(
            "the model loader does not take sheet.model or takes broken.model");
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: web_test_files OUTDIR DEFAULT_TEXTURE\n");
        return 2;
    }
    try {
        const fs::path out = argv[1];
        writeImageCases(out / "images", argv[2]);
        writeDroppedFiles(out);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "web_test_files: %s\n", e.what());
        return 1;
    }
    return 0;
}
