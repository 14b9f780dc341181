// SPDX-License-Identifier: MIT
// Test and fuzz-seed fixtures for the asset loaders: small models, and PNG and JPEG files
// encoded on the spot, so that no binary fixture has to be kept in the repository.
#ifndef QUILLMERE_TESTS_ASSET_FIXTURES_H
#define QUILLMERE_TESTS_ASSET_FIXTURES_H

#include "assets/modelUtil.h"
#include "support/ScratchDir.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace quillmere::fixtures {

using Bytes = std::vector<std::uint8_t>;

// A model whose arrays live in vectors; record() views them as a demoModelRec.
struct OwnedModel {
    Bytes positions, texcoords, normals, elements;
    std::uint32_t numVertices = 0;
    std::uint32_t positionType = 0, positionSize = 0;
    std::uint32_t texcoordType = 0, texcoordSize = 0;
    std::uint32_t normalType = 0, normalSize = 0;
    std::uint32_t elementType = 0, numElements = 0;

    demoModelRec record();
};

// A grid of vertexCount vertices with float positions (3), texcoords (2) and normals (3), and
// triangles over it as 16-bit or 32-bit indices (elementType GL_UNSIGNED_SHORT or _INT).
OwnedModel gridModel(std::uint32_t vertexCount, std::uint32_t elementType);

// vertexCount vertices of one GL_UNSIGNED_BYTE component per attribute, and the given 32-bit
// indices: a cheap way to a model with many vertices.
OwnedModel byteModel(std::uint32_t vertexCount, const std::vector<std::uint32_t>& indices32);

// Pixels in the file's own layout, rows top first: samples below 8 bits packed into bytes as
// PNG stores them, 16-bit samples in host byte order.
struct PngImage {
    std::uint32_t width = 0, height = 0;
    int colorType = 0; // SPNG_COLOR_TYPE_*
    int bitDepth = 8;
    bool interlaced = false;
    Bytes pixels;
    std::vector<std::uint8_t> paletteRGB;   // 3 bytes per entry, for palette images
    std::vector<std::uint8_t> paletteAlpha; // tRNS entries, for palette images; empty: none
};

Bytes encodePng(const PngImage& image);

// JPEG from 8-bit pixels of the given TurboJPEG pixel format (TJPF_RGB, TJPF_GRAY, TJPF_CMYK).
Bytes encodeJpeg(const Bytes& pixels, int width, int height, int pixelFormat, int subsampling,
                 int quality);

// A JPEG through libjpeg's encoder, for the codings TurboJPEG does not write: arithmetic coding,
// and progressions of a given number of scans. Pixels are 8-bit RGB (components 3, sampled
// 4:4:4) or grey (components 1), at quality 100.
struct JpegOptions {
    int width = 8, height = 8, components = 3;
    Bytes pixels; // empty: every sample 128
    bool arithmetic = false;
    bool progressive = false;
    // Grey only: a progression of this many scans (2 to 127), or 0 for libjpeg's usual one.
    int scans = 0;
    // Nonzero: the frame header claims these dimensions instead, the scans left as they are.
    int claimWidth = 0, claimHeight = 0;
};
Bytes encodeJpegWith(const JpegOptions& options);

// The pixel (x, y) as RGB, top row 0, of a deterministic test pattern.
void patternRGB(std::uint32_t x, std::uint32_t y, std::uint8_t rgb[3]);

Bytes readFile(const std::filesystem::path& path);
// The bytes in base64 (with padding), as a data URI of a glTF file carries them.
std::string base64(const Bytes& in);
void writeFile(const std::filesystem::path& path, const Bytes& bytes);

// A fresh directory that goes away with the object.
using testsupport::ScratchDir;

// Writes a seed corpus for the model and image fuzzers into two directories.
void writeModelSeeds(const std::filesystem::path& dir);
void writeImageSeeds(const std::filesystem::path& dir);

} // namespace quillmere::fixtures

#endif
