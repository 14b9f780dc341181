// SPDX-License-Identifier: MIT
#include "assets/imageUtil.h"
#include "support/Rows.h"
#include "support/assetFixtures.h"
#include "support/memFile.h"
#include "support/peakMemory.h"

#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <spng.h>
#include <string>
#include <thread>
#include <turbojpeg.h>
#include <vector>

namespace {

using namespace quillmere::fixtures;

using ImagePtr = std::unique_ptr<demoImageRec, decltype(&imgDestroyImage)>;

ImagePtr loadImageFile(const char* path, int flipRows = 0) {
    return ImagePtr(imgLoadImage(path, flipRows), &imgDestroyImage);
}

constexpr std::uint32_t kGLRGBA = 0x1908;
constexpr std::uint32_t kGLUnsignedByte = 0x1401;

void expectLayout(const demoImageRec& image, std::uint32_t width, std::uint32_t height) {
    EXPECT_EQ(image.width, width);
    EXPECT_EQ(image.height, height);
    EXPECT_EQ(image.rowByteSize, width * 4);
    EXPECT_EQ(image.size, static_cast<std::int32_t>(height * width * 4));
    EXPECT_EQ(image.format, kGLRGBA);
    EXPECT_EQ(image.type, kGLUnsignedByte);
    ASSERT_NE(image.data, nullptr);
}

Bytes pixelsOf(const demoImageRec& image) {
    return Bytes(image.data, image.data + std::size_t{image.height} * image.rowByteSize);
}

// A PNG test image and the RGBA8 rows it must load as, top row first.
struct PngCase {
    const char* name;
    int colorType;
    int bitDepth;
    bool interlaced = false;
    bool transparency = false; // palette tRNS entries, or an RGB colour key
};

int channelsOf(int colorType) {
    switch (colorType) {
    case SPNG_COLOR_TYPE_GRAYSCALE:
    case SPNG_COLOR_TYPE_INDEXED:
        return 1;
    case SPNG_COLOR_TYPE_GRAYSCALE_ALPHA:
        return 2;
    case SPNG_COLOR_TYPE_TRUECOLOR:
        return 3;
    default:
        return 4;
    }
}

struct PngFixture {
    PngImage image;
    Bytes expected;
};

PngFixture makePng(const PngCase& c, std::uint32_t width, std::uint32_t height) {
    PngFixture f;
    f.image.width = width;
    f.image.height = height;
    f.image.colorType = c.colorType;
    f.image.bitDepth = c.bitDepth;
    f.image.interlaced = c.interlaced;
    const int channels = channelsOf(c.colorType);
    const std::uint32_t maxSample = c.bitDepth >= 8 ? 255 : (1u << c.bitDepth) - 1;
    const std::uint32_t paletteSize = std::min<std::uint32_t>(maxSample + 1, 12);
    if (c.colorType == SPNG_COLOR_TYPE_INDEXED) {
        for (std::uint32_t i = 0; i < paletteSize; ++i) {
            for (std::uint32_t v : {i * 50 + 5, 255 - i * 30, i * 17}) {
                f.image.paletteRGB.push_back(static_cast<std::uint8_t>(v));
            }
            if (c.transparency && i < 5) {
                f.image.paletteAlpha.push_back(static_cast<std::uint8_t>(i * 40));
            }
        }
    }
    for (std::uint32_t y = 0; y < height; ++y) {
        std::uint32_t bitPos = 0;
        std::vector<std::uint8_t> row;
        for (std::uint32_t x = 0; x < width; ++x) {
            std::uint8_t rgba[4] = {0, 0, 0, 255};
            for (int ch = 0; ch < channels; ++ch) {
                std::uint32_t h = x * 7 + y * 13 + static_cast<std::uint32_t>(ch) * 5 + 3;
                std::uint32_t sample = 0;
                std::uint8_t as8 = 0;
                if (c.colorType == SPNG_COLOR_TYPE_INDEXED) {
                    sample = h % paletteSize;
                    std::copy_n(&f.image.paletteRGB[3 * sample], 3, rgba);
                } else if (c.bitDepth == 16) {
                    as8 = static_cast<std::uint8_t>(h * 37);
                    sample = as8 * 257u; // high and low byte alike: any 16-to-8 rule agrees
                } else if (c.bitDepth == 8) {
                    sample = as8 = static_cast<std::uint8_t>(h * 37);
                } else {
                    sample = h % (maxSample + 1);
                    as8 = static_cast<std::uint8_t>(sample * 255 / maxSample);
                }
                if (c.colorType == SPNG_COLOR_TYPE_GRAYSCALE ||
                    c.colorType == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA) {
                    if (ch == 0) {
                        rgba[0] = rgba[1] = rgba[2] = as8;
                    }
                } else if (c.colorType != SPNG_COLOR_TYPE_INDEXED && ch < 3) {
                    rgba[ch] = as8;
                }
                if (c.bitDepth == 16) {
                    auto s16 = static_cast<std::uint16_t>(sample);
                    row.insert(row.end(), reinterpret_cast<std::uint8_t*>(&s16),
                               reinterpret_cast<std::uint8_t*>(&s16) + 2);
                } else if (c.bitDepth == 8) {
                    row.push_back(static_cast<std::uint8_t>(sample));
                } else {
                    if (bitPos % 8 == 0) {
                        row.push_back(0);
                    }
                    row.back() |=
                        static_cast<std::uint8_t>(sample << (8 - c.bitDepth - bitPos % 8));
                    bitPos += static_cast<std::uint32_t>(c.bitDepth);
                }
            }
            f.expected.insert(f.expected.end(), rgba, rgba + 4);
        }
        f.image.pixels.insert(f.image.pixels.end(), row.begin(), row.end());
    }
    return f;
}

// The PNG an encoder context wrote into its buffer; the context is freed.
Bytes finishPng(spng_ctx* ctx) {
    std::size_t length = 0;
    int err = 0;
    auto* png = static_cast<std::uint8_t*>(spng_get_png_buffer(ctx, &length, &err));
    Bytes out(png, png + length);
    std::free(png);
    spng_ctx_free(ctx);
    return out;
}

// Adds an RGB colour-key tRNS chunk, naming the colour of pixel (0, 0).
Bytes withColourKey(const PngFixture& f) {
    spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
    spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
    spng_ihdr ihdr{f.image.width, f.image.height, 8, SPNG_COLOR_TYPE_TRUECOLOR, 0, 0, 0};
    spng_set_ihdr(ctx, &ihdr);
    spng_trns trns{};
    trns.red = f.image.pixels[0];
    trns.green = f.image.pixels[1];
    trns.blue = f.image.pixels[2];
    spng_set_trns(ctx, &trns);
    EXPECT_EQ(spng_encode_image(ctx, f.image.pixels.data(), f.image.pixels.size(), SPNG_FMT_PNG,
                                SPNG_ENCODE_FINALIZE),
              0);
    return finishPng(ctx);
}

// Every colour type and bit depth PNG has, at widths 1 and 3, each unflipped and flipped:
// tightly packed RGBA8 rows, colours as stored, the fourth byte 255.
TEST(ImageLoader, LoadsEveryPngKindAsOpaqueRgba8) {
    const PngCase cases[] = {
        {"grey 1-bit", SPNG_COLOR_TYPE_GRAYSCALE, 1},
        {"grey 2-bit", SPNG_COLOR_TYPE_GRAYSCALE, 2},
        {"grey 4-bit", SPNG_COLOR_TYPE_GRAYSCALE, 4},
        {"grey 8-bit", SPNG_COLOR_TYPE_GRAYSCALE, 8},
        {"grey 16-bit", SPNG_COLOR_TYPE_GRAYSCALE, 16},
        {"grey+alpha 8-bit", SPNG_COLOR_TYPE_GRAYSCALE_ALPHA, 8},
        {"grey+alpha 16-bit", SPNG_COLOR_TYPE_GRAYSCALE_ALPHA, 16},
        {"palette 1-bit", SPNG_COLOR_TYPE_INDEXED, 1},
        {"palette 4-bit", SPNG_COLOR_TYPE_INDEXED, 4},
        {"palette 8-bit", SPNG_COLOR_TYPE_INDEXED, 8},
        {"palette 8-bit with tRNS", SPNG_COLOR_TYPE_INDEXED, 8, false, true},
        {"palette 2-bit with tRNS", SPNG_COLOR_TYPE_INDEXED, 2, false, true},
        {"RGB 8-bit", SPNG_COLOR_TYPE_TRUECOLOR, 8},
        {"RGB 16-bit", SPNG_COLOR_TYPE_TRUECOLOR, 16},
        {"RGBA 8-bit", SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 8},
        {"RGBA 16-bit", SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 16},
        {"RGBA 8-bit interlaced", SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 8, true},
        {"palette 4-bit interlaced", SPNG_COLOR_TYPE_INDEXED, 4, true},
        {"RGB 8-bit with colour key", SPNG_COLOR_TYPE_TRUECOLOR, 8, false, true},
    };
    MemFile file;
    for (const PngCase& c : cases) {
        for (auto [width, height] : {std::pair{3u, 5u}, {1u, 1u}, {1u, 4u}, {11u, 9u}}) {
            SCOPED_TRACE(std::string(c.name) + " " + std::to_string(width) + "x" +
                         std::to_string(height));
            PngFixture f = makePng(c, width, height);
            Bytes png = c.transparency && c.colorType == SPNG_COLOR_TYPE_TRUECOLOR
                            ? withColourKey(f)
                            : encodePng(f.image);
            for (int flip : {0, 1, 7}) {
                ImagePtr image = loadImageFile(file.set(png), flip);
                ASSERT_NE(image, nullptr) << "flip " << flip;
                expectLayout(*image, width, height);
                EXPECT_EQ(pixelsOf(*image),
                          flip ? testsupport::rowsFlipped(f.expected, std::size_t{width} * 4)
                               : f.expected)
                    << "flip " << flip;
            }
        }
    }
}

Bytes patternPixels(std::uint32_t width, std::uint32_t height) {
    Bytes rgb;
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            std::uint8_t c[3];
            patternRGB(x, y, c);
            rgb.insert(rgb.end(), c, c + 3);
        }
    }
    return rgb;
}

TEST(ImageLoader, LoadsJpegsAsOpaqueRgba8) {
    MemFile file;
    for (auto [width, height] : {std::pair{3u, 5u}, {1u, 1u}, {17u, 10u}}) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        Bytes rgb = patternPixels(width, height);
        Bytes jpeg = encodeJpeg(rgb, static_cast<int>(width), static_cast<int>(height), TJPF_RGB,
                                TJSAMP_444, 100);
        ImagePtr top = loadImageFile(file.set(jpeg), 0);
        ASSERT_NE(top, nullptr);
        expectLayout(*top, width, height);
        Bytes pixels = pixelsOf(*top);
        for (std::size_t i = 0; i < std::size_t{width} * height; ++i) {
            EXPECT_EQ(pixels[4 * i + 3], 255) << "pixel " << i;
            for (int ch = 0; ch < 3; ++ch) {
                EXPECT_NEAR(pixels[4 * i + ch], rgb[3 * i + ch], 12) << "pixel " << i;
            }
        }
        for (int flip : {1, 7}) {
            ImagePtr bottom = loadImageFile(file.set(jpeg), flip);
            ASSERT_NE(bottom, nullptr);
            EXPECT_EQ(pixelsOf(*bottom), testsupport::rowsFlipped(pixels, std::size_t{width} * 4))
                << "flip " << flip;
        }
    }
    // Greyscale: the grey level in all three colour bytes.
    Bytes grey(6 * 4);
    for (std::size_t i = 0; i < grey.size(); ++i) {
        grey[i] = static_cast<std::uint8_t>(i * 10);
    }
    ImagePtr image = loadImageFile(file.set(encodeJpeg(grey, 6, 4, TJPF_GRAY, TJSAMP_GRAY, 100)));
    ASSERT_NE(image, nullptr);
    expectLayout(*image, 6, 4);
    for (std::size_t i = 0; i < grey.size(); ++i) {
        const std::uint8_t* p = image->data + 4 * i;
        EXPECT_EQ(p[0], p[1]);
        EXPECT_EQ(p[0], p[2]);
        EXPECT_NEAR(p[0], grey[i], 3);
        EXPECT_EQ(p[3], 255);
    }
}

// Arithmetic coding and progressions that TurboJPEG does not write, as libjpeg writes them; the
// made-up-data limits leave such images alone up to the decoder's fixed allowance, and the scan
// limit lets a progression of 100 scans through but not one of 101.
TEST(ImageLoader, LoadsArithmeticJpegsAndLongProgressions) {
    MemFile file;
    Bytes rgb = patternPixels(17, 10);
    for (bool progressive : {false, true}) {
        SCOPED_TRACE(progressive ? "progressive" : "sequential");
        JpegOptions o{17, 10, 3, rgb, true, progressive};
        ImagePtr image = loadImageFile(file.set(encodeJpegWith(o)));
        ASSERT_NE(image, nullptr);
        expectLayout(*image, 17, 10);
        for (std::size_t i = 0; i < 17 * 10; ++i) {
            for (int ch = 0; ch < 3; ++ch) {
                EXPECT_NEAR(image->data[4 * i + ch], rgb[3 * i + ch], 12) << "pixel " << i;
            }
            EXPECT_EQ(image->data[4 * i + 3], 255);
        }
    }
    // 16 MiB of pixels and 24 MiB of coefficients from a file of a few hundred bytes.
    JpegOptions large{2048, 2048, 3, {}, true, true};
    ImagePtr image = loadImageFile(file.set(encodeJpegWith(large)));
    ASSERT_NE(image, nullptr);
    expectLayout(*image, 2048, 2048);
    EXPECT_NEAR(image->data[4 * (2048 * 2048 - 1)], 128, 2);

    for (int scans : {2, 64, 100}) {
        JpegOptions o{8, 8, 1, {}, false, false, scans};
        EXPECT_NE(loadImageFile(file.set(encodeJpegWith(o))), nullptr) << scans << " scans";
    }
    JpegOptions tooMany{8, 8, 1, {}, false, false, 101};
    EXPECT_EQ(loadImageFile(file.set(encodeJpegWith(tooMany))), nullptr);
}

TEST(ImageLoader, TellsTheFormatByContentNotName) {
    ScratchDir dir;
    PngFixture f = makePng({"rgb", SPNG_COLOR_TYPE_TRUECOLOR, 8}, 2, 2);
    Bytes jpeg = encodeJpeg(patternPixels(2, 2), 2, 2, TJPF_RGB, TJSAMP_444, 90);
    EXPECT_NE(loadImageFile(dir.file("really-a-png.jpg", encodePng(f.image)).c_str()), nullptr);
    EXPECT_NE(loadImageFile(dir.file("really-a-jpeg.png", jpeg).c_str()), nullptr);
    EXPECT_NE(loadImageFile(dir.file("no-extension", jpeg).c_str()), nullptr);
}

std::uint32_t crc32(const std::uint8_t* data, std::size_t length) {
    std::uint32_t crc = 0xFFFFFFFF;
    for (std::size_t i = 0; i < length; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k) {
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
        }
    }
    return ~crc;
}

void putBE32(Bytes& out, std::uint32_t v) {
    for (int shift : {24, 16, 8, 0}) {
        out.push_back(static_cast<std::uint8_t>(v >> shift));
    }
}

// A PNG signature and an IHDR claiming the given size, then a few bytes of IDAT.
Bytes pngHeaderClaiming(std::uint32_t width, std::uint32_t height) {
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    putBE32(png, 13);
    std::size_t typeAt = png.size();
    png.insert(png.end(), {'I', 'H', 'D', 'R'});
    putBE32(png, width);
    putBE32(png, height);
    png.insert(png.end(), {8, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 0, 0, 0});
    putBE32(png, crc32(png.data() + typeAt, png.size() - typeAt));
    putBE32(png, 2);
    typeAt = png.size();
    png.insert(png.end(), {'I', 'D', 'A', 'T', 0x78, 0x9C});
    putBE32(png, crc32(png.data() + typeAt, png.size() - typeAt));
    return png;
}

// Each refusal says why in imgLastError, which a load that succeeds empties.
TEST(ImageLoader, RefusesMissingCorruptTruncatedAndOversizedFiles) {
    MemFile file;
    EXPECT_STREQ(imgLastError(), "");
    EXPECT_EQ(imgLoadImage(nullptr, 0), nullptr);
    EXPECT_STREQ(imgLastError(), "no file was named (the path is NULL)");
    EXPECT_EQ(loadImageFile("/nonexistent/quillmere/demon.png"), nullptr);
    EXPECT_STREQ(imgLastError(), "cannot open: No such file or directory");
    EXPECT_EQ(loadImageFile("/"), nullptr);
    EXPECT_STREQ(imgLastError(), "not a regular file");
    imgDestroyImage(nullptr);

    PngFixture f = makePng({"rgba", SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 8}, 5, 3);
    Bytes png = encodePng(f.image);
    Bytes jpeg = encodeJpeg(patternPixels(9, 9), 9, 9, TJPF_RGB, TJSAMP_420, 75);
    Bytes progressive;
    {
        tjhandle tj = tjInitCompress();
        unsigned char* out = nullptr;
        unsigned long length = 0;
        Bytes rgb = patternPixels(16, 16);
        ASSERT_EQ(tjCompress2(tj, rgb.data(), 16, 0, 16, TJPF_RGB, &out, &length, TJSAMP_420, 75,
                              TJFLAG_PROGRESSIVE),
                  0);
        progressive.assign(out, out + length);
        tjFree(out);
        tjDestroy(tj);
    }
    ASSERT_NE(loadImageFile(file.set(png)), nullptr);
    EXPECT_STREQ(imgLastError(), "");
    ASSERT_NE(loadImageFile(file.set(jpeg)), nullptr);
    ASSERT_NE(loadImageFile(file.set(progressive)), nullptr);
    JpegOptions arithmeticOptions{9, 9, 3, patternPixels(9, 9), true, true};
    Bytes arithmetic = encodeJpegWith(arithmeticOptions);
    ASSERT_NE(loadImageFile(file.set(arithmetic)), nullptr);

    struct Refused {
        const char* name;
        Bytes bytes;
        const char* why; // how imgLastError starts
    };
    auto spoil = [](Bytes b, std::size_t at, std::uint8_t bits) {
        b.at(at) ^= bits;
        return b;
    };
    // A marker in the middle of the entropy-coded data.
    auto garble = [](Bytes b) {
        b.at(b.size() - 40) = 0xFF;
        b.at(b.size() - 39) = 0xD9;
        return b;
    };
    Bytes cmykPixels(4 * 8 * 8, 0x40);
    // The first SOF0 marker of the baseline JPEG, to claim another size there.
    auto sofAt = [](const Bytes& j) {
        for (std::size_t i = 0; i + 1 < j.size(); ++i) {
            if (j[i] == 0xFF && j[i + 1] == 0xC0) {
                return i;
            }
        }
        return std::size_t{0};
    };
    Bytes hugeJpeg = jpeg;
    std::size_t sof = sofAt(hugeJpeg);
    ASSERT_NE(sof, 0u);
    for (std::size_t k : {5, 6, 7, 8}) {
        hugeJpeg[sof + k] = 0xFF; // height and width 65535
    }
    Bytes tallJpeg = jpeg;
    tallJpeg[sof + 5] = 0x4E; // height 20000
    tallJpeg[sof + 6] = 0x20;
    const Refused cases[] = {
        {"empty file", {}, "the file is empty"},
        {"text", Bytes{'h', 'e', 'l', 'l', 'o', '\n'}, "neither a PNG nor a JPEG file"},
        {"PNG signature only", Bytes(png.begin(), png.begin() + 8), "PNG: "},
        {"JPEG start only", Bytes{0xFF, 0xD8, 0xFF}, "JPEG: "},
        {"PNG IHDR byte changed (CRC)", spoil(png, 18, 0x11), "PNG: "},
        {"PNG pixel data byte changed", spoil(png, png.size() - 20, 0x5A), "PNG: "},
        {"PNG bit depth 3", spoil(png, 24, 8 ^ 3), "PNG: "},
        {"JPEG entropy data garbled", garble(jpeg), "JPEG: "},
        {"PNG header claiming 70000 x 70000", pngHeaderClaiming(70000, 70000),
         "PNG: the image is 70000 x 70000 pixels; each side must be 1 to 16384"},
        {"PNG header claiming 16385 x 1", pngHeaderClaiming(16385, 1),
         "PNG: the image is 16385 x 1 pixels; each side must be 1 to 16384"},
        {"PNG header claiming 1 x 16385", pngHeaderClaiming(1, 16385),
         "PNG: the image is 1 x 16385 pixels; each side must be 1 to 16384"},
        {"PNG header claiming 16384 x 16384, no data", pngHeaderClaiming(16384, 16384),
         "PNG: the image claims 16384 x 16384 pixels, more than its"},
        {"PNG header claiming 0 x 5", pngHeaderClaiming(0, 5), "PNG: "},
        {"JPEG header claiming 65535 x 65535", hugeJpeg,
         "JPEG: Maximum supported image dimension is 65500 pixels"},
        {"JPEG header claiming 9 x 20000", tallJpeg,
         "JPEG: the image is 9 x 20000 pixels; each side must be 1 to 16384"},
        {"CMYK JPEG", encodeJpeg(cmykPixels, 8, 8, TJPF_CMYK, TJSAMP_444, 90),
         "JPEG: a four-colour (CMYK or YCCK) image"},
    };
    for (const Refused& c : cases) {
        EXPECT_EQ(loadImageFile(file.set(c.bytes)), nullptr) << c.name;
        EXPECT_EQ(std::string(imgLastError()).rfind(c.why, 0), 0u)
            << c.name << ": " << imgLastError();
        EXPECT_GT(std::strlen(imgLastError()), std::strlen("JPEG: ")) << c.name;
    }
    for (const Bytes* bytes : {&png, &jpeg, &progressive, &arithmetic}) {
        for (std::size_t length = 0; length < bytes->size(); ++length) {
            ASSERT_EQ(loadImageFile(file.set(*bytes, length)), nullptr) << "cut at " << length;
            ASSERT_STRNE(imgLastError(), "") << "cut at " << length;
        }
    }
    // Each thread has its own: a failure elsewhere leaves this thread's word as it is.
    ASSERT_NE(loadImageFile(file.set(png)), nullptr);
    std::thread([] { EXPECT_EQ(imgLoadImage("/nonexistent", 0), nullptr); }).join();
    EXPECT_STREQ(imgLastError(), "");
}

TEST(ImageLoader, AcceptsTheSideLimit) {
    MemFile file;
    PngImage wide{16384, 1, SPNG_COLOR_TYPE_GRAYSCALE, 8, false, Bytes(16384, 9), {}, {}};
    ImagePtr image = loadImageFile(file.set(encodePng(wide)));
    ASSERT_NE(image, nullptr);
    expectLayout(*image, 16384, 1);
    EXPECT_EQ(image->data[4 * 16383], 9);
    EXPECT_EQ(image->data[4 * 16383 + 3], 255);
    wide.width = 16385;
    wide.pixels.push_back(9);
    EXPECT_EQ(loadImageFile(file.set(encodePng(wide))), nullptr);

    // Highly compressed data: 4 MiB of one grey level in some 8 KiB.
    PngImage flat{2048, 2048, SPNG_COLOR_TYPE_GRAYSCALE, 8, false, Bytes(2048 * 2048, 3), {}, {}};
    Bytes png = encodePng(flat);
    EXPECT_LT(png.size(), 16u << 10);
    image = loadImageFile(file.set(png));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->data[image->size - 4], 3);
}

// A 1 x 1 grey PNG carrying `chunks` zTXt chunks of `textSize` bytes of text each, which
// deflate squeezes into a few KiB apiece.
Bytes pngWithTextBombs(int chunks, std::size_t textSize) {
    std::string text(textSize, 'a');
    std::vector<spng_text> texts(static_cast<std::size_t>(chunks));
    for (spng_text& t : texts) {
        std::strcpy(t.keyword, "Comment");
        t.type = SPNG_ZTXT;
        t.length = text.size();
        t.text = text.data();
    }
    spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
    spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
    spng_ihdr ihdr{1, 1, 8, SPNG_COLOR_TYPE_GRAYSCALE, 0, 0, 0};
    spng_set_ihdr(ctx, &ihdr);
    spng_set_text(ctx, texts.data(), static_cast<std::uint32_t>(texts.size()));
    std::uint8_t pixel = 7;
    EXPECT_EQ(spng_encode_image(ctx, &pixel, 1, SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE), 0);
    return finishPng(ctx);
}

// Small files that claim a huge image, or carry data that expand a thousandfold: refused, at a
// cost that does not grow with what they claim, before the pixels are allocated (which under
// AddressSanitizer alone costs an eighth of their size). The margin is what the JPEG decoder
// may always use (32 MiB) with room to spare.
TEST(ImageLoader, RefusesBombsWithinAFixedMargin) {
    constexpr long long kMargin = 48ll << 20;
    JpegOptions arithmeticProgressive{16, 16, 3, {}, true, true, 0, 16384, 16384};
    JpegOptions arithmeticManyScans{8, 8, 1, {}, true, false, 100, 16384, 16384};
    JpegOptions arithmeticSequential{16, 16, 3, {}, true, false, 0, 16384, 16384};
    JpegOptions huffmanProgressive{16, 16, 3, {}, false, true, 0, 16384, 16384};
    JpegOptions huffmanSequential{16, 16, 3, {}, false, false, 0, 16384, 16384};
    struct Bomb {
        const char* name;
        Bytes bytes;
    };
    const Bomb bombs[] = {
        // The coefficient buffer of 1.5 GiB, filled from zeros the decoder makes up.
        {"arithmetic progressive JPEG claiming 16384 x 16384",
         encodeJpegWith(arithmeticProgressive)},
        {"arithmetic grey JPEG of 100 scans claiming 16384 x 16384",
         encodeJpegWith(arithmeticManyScans)},
        // One scan: no coefficient buffer, but 1 GiB of made-up pixels.
        {"arithmetic sequential JPEG claiming 16384 x 16384", encodeJpegWith(arithmeticSequential)},
        {"Huffman progressive JPEG claiming 16384 x 16384", encodeJpegWith(huffmanProgressive)},
        {"Huffman sequential JPEG claiming 16384 x 16384", encodeJpegWith(huffmanSequential)},
        {"PNG claiming 16384 x 16384", pngHeaderClaiming(16384, 16384)},
        {"PNG with 8 zTXt chunks of 16 MiB of text", pngWithTextBombs(8, 16u << 20)},
    };
    MemFile file;
    for (const Bomb& b : bombs) {
        SCOPED_TRACE(b.name);
        EXPECT_LT(b.bytes.size(), 300u * 1024);
        const char* path = file.set(b.bytes);
        MeasuredRun run = measurePeak([&] {
            demoImageRec* image = imgLoadImage(path, 0);
            imgDestroyImage(image);
            return image != nullptr ? 1 : 0;
        });
        EXPECT_EQ(run.result, 0) << "loaded";
        EXPECT_LT(run.peakGrowth, kMargin)
            << "peak " << (run.peakGrowth >> 20) << " MiB for " << b.bytes.size() << " bytes";
    }
}

} // namespace
