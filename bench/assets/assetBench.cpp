// SPDX-License-Identifier: MIT
// Loading the module's asset files against the limits and the usual libraries:
//   a 65,534-vertex model file (positions, texcoords, normals, 32-bit indices that are
//   narrowed) by mdlLoadModel, by one read() of its bytes, and as OBJ text by tinyobjloader;
//   a 1024 x 1024 RGB PNG by imgLoadImage, by a bare libspng decode to RGBA8, and by stb_image.
// Prints each loader's time as a ratio to its limit at the end: the median and the spread over
// ten interleaved repetitions (--benchmark_repetitions=N overrides).
#include "assets/imageUtil.h"
#include "assets/modelFormat.h"
#include "assets/modelUtil.h"
#include "bench/common/Repetitions.h"
#include "cpuClones.h"
#include "support/assetFixtures.h"
#include "tools/modelwriter/modelWriter.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <malloc.h>
#include <spng.h>
#include <stb_image.h>
#include <string>
#include <sys/stat.h>
#include <tiny_obj_loader.h>
#include <unistd.h>

namespace {

using namespace quillmere::fixtures;
namespace fmt = quillmere::modelformat;

struct Files {
    ScratchDir dir;
    std::string model, model16, obj, png;

    Files() {
        OwnedModel grid = gridModel(65534, fmt::kGLUnsignedInt);
        demoModelRec record = grid.record();
        model = dir.file("grid.model", quillmere::encodeModel(record).bytes);
        obj = dir.file("grid.obj", objText(grid));
        OwnedModel grid16 = gridModel(65534, fmt::kGLUnsignedShort);
        demoModelRec record16 = grid16.record();
        model16 = dir.file("grid16.model", quillmere::encodeModel(record16).bytes);

        // A smooth pattern with some noise, which compresses like a photo-ish texture.
        PngImage image{1024, 1024, SPNG_COLOR_TYPE_TRUECOLOR, 8, false, {}, {}, {}};
        std::uint32_t noise = 12345;
        for (std::uint32_t y = 0; y < 1024; ++y) {
            for (std::uint32_t x = 0; x < 1024; ++x) {
                noise = noise * 1664525u + 1013904223u;
                std::uint8_t rgb[3] = {static_cast<std::uint8_t>(x / 4 + y / 8),
                                       static_cast<std::uint8_t>(y / 4),
                                       static_cast<std::uint8_t>((x ^ y) / 8)};
                for (std::uint8_t c : rgb) {
                    image.pixels.push_back(static_cast<std::uint8_t>(c + (noise >> 29)));
                }
            }
        }
        png = dir.file("texture.png", encodePng(image));
    }

    static Bytes objText(const OwnedModel& m) {
        std::string text;
        char line[128];
        const auto* p = reinterpret_cast<const float*>(m.positions.data());
        const auto* t = reinterpret_cast<const float*>(m.texcoords.data());
        const auto* n = reinterpret_cast<const float*>(m.normals.data());
        for (std::uint32_t v = 0; v < m.numVertices; ++v) {
            std::snprintf(line, sizeof line, "v %g %g %g\n", double(p[3 * v]), double(p[3 * v + 1]),
                          double(p[3 * v + 2]));
            text += line;
            std::snprintf(line, sizeof line, "vt %g %g\n", double(t[2 * v]), double(t[2 * v + 1]));
            text += line;
            std::snprintf(line, sizeof line, "vn %g %g %g\n", double(n[3 * v]),
                          double(n[3 * v + 1]), double(n[3 * v + 2]));
            text += line;
        }
        const auto* idx = reinterpret_cast<const std::uint32_t*>(m.elements.data());
        for (std::uint32_t i = 0; i + 2 < m.numElements; i += 3) {
            std::uint32_t a = idx[i] + 1, b = idx[i + 1] + 1, c = idx[i + 2] + 1;
            std::snprintf(line, sizeof line, "f %u/%u/%u %u/%u/%u %u/%u/%u\n", a, a, a, b, b, b, c,
                          c, c);
            text += line;
        }
        return Bytes(text.begin(), text.end());
    }
};

const Files& files() {
    static const Files f;
    return f;
}

void loadModels(benchmark::State& state, const char* path) {
    for (auto _ : state) {
        demoModelRec* m = mdlLoadModel(path);
        if (m == nullptr) {
            state.SkipWithError("mdlLoadModel failed");
            break;
        }
        benchmark::DoNotOptimize(m->elements[0]);
        mdlDestroyModel(m);
    }
}

void BM_Model_mdlLoadModel(benchmark::State& state) {
    loadModels(state, files().model.c_str());
}

// The same mesh stored with 16-bit indices: the load without the narrowing pass.
void BM_Model_mdlLoadModel_16bit(benchmark::State& state) {
    loadModels(state, files().model16.c_str());
}

// The file's bytes with one read() into a fresh malloc'ed buffer (the caller frees it), as the
// limits below measure it.
std::uint8_t* readWithOneRead(benchmark::State& state, const char* path, std::size_t* size) {
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    struct stat st {};
    ::fstat(fd, &st);
    *size = static_cast<std::size_t>(st.st_size);
    auto* buffer = static_cast<std::uint8_t*>(std::malloc(*size));
    if (::read(fd, buffer, *size) != static_cast<ssize_t>(*size)) {
        state.SkipWithError("read failed");
    }
    ::close(fd);
    return buffer;
}

// The limit: the file's bytes with one read() into a fresh buffer.
void BM_Model_rawRead(benchmark::State& state) {
    const char* path = files().model.c_str();
    for (auto _ : state) {
        std::size_t size = 0;
        std::uint8_t* buffer = readWithOneRead(state, path, &size);
        benchmark::DoNotOptimize(buffer[size - 1]);
        std::free(buffer);
    }
}

// 32-bit indices to 16 bits, returning the largest input, as plain code that the compiler
// vectorises (blocks of a fixed length, as -O2 wants), built for AVX2 as well on x86-64: as fast
// as the loader's own narrowing.
QUILLMERE_AVX2_CLONES std::uint32_t narrowTo16(const std::uint32_t* __restrict src,
                                               std::uint16_t* __restrict dst, std::size_t n) {
    constexpr std::size_t kBlock = 1024;
    std::uint32_t largest = 0;
    std::size_t i = 0;
    for (; i + kBlock <= n; i += kBlock) {
        std::uint32_t m = 0;
        for (std::size_t j = 0; j < kBlock; ++j) {
            m = src[i + j] > m ? src[i + j] : m;
            dst[i + j] = static_cast<std::uint16_t>(src[i + j]);
        }
        largest = m > largest ? m : largest;
    }
    for (; i < n; ++i) {
        largest = src[i] > largest ? src[i] : largest;
        dst[i] = static_cast<std::uint16_t>(src[i]);
    }
    return largest;
}

// The least a loader that narrows has to do: the raw read, then the element block's 32-bit
// indices narrowed into an array of their own. The layout is taken from the file unchecked.
// The gap between this and the raw read is the narrowing pass alone, which no read()-based
// loader avoids.
void BM_Model_rawReadNarrow(benchmark::State& state) {
    const char* path = files().model.c_str();
    for (auto _ : state) {
        std::size_t size = 0;
        std::uint8_t* buffer = readWithOneRead(state, path, &size);
        fmt::TableOfContents toc{};
        std::memcpy(&toc, buffer + fmt::kTableOfContentsOffset, sizeof toc);
        fmt::BlockHeader block{};
        std::memcpy(&block, buffer + toc.elementBlockOffset, sizeof block);
        auto* indices = static_cast<std::uint16_t*>(std::malloc(block.itemCount * 2u));
        const auto* src = reinterpret_cast<const std::uint32_t*>(buffer + toc.elementBlockOffset +
                                                                 toc.blockHeaderSize);
        benchmark::DoNotOptimize(narrowTo16(src, indices, block.itemCount));
        benchmark::DoNotOptimize(indices[0]);
        std::free(indices);
        std::free(buffer);
    }
}

void BM_Model_tinyobjloader(benchmark::State& state) {
    const char* path = files().obj.c_str();
    for (auto _ : state) {
        tinyobj::attrib_t attrib;
        std::vector<tinyobj::shape_t> shapes;
        std::vector<tinyobj::material_t> materials;
        std::string warn, err;
        if (!tinyobj::LoadObj(&attrib, &shapes, &materials, &warn, &err, path, nullptr, false,
                              false)) {
            state.SkipWithError("LoadObj failed");
            break;
        }
        benchmark::DoNotOptimize(attrib.vertices.data());
    }
}

void BM_Image_imgLoadImage(benchmark::State& state) {
    const char* path = files().png.c_str();
    for (auto _ : state) {
        demoImageRec* image = imgLoadImage(path, 0);
        if (image == nullptr) {
            state.SkipWithError("imgLoadImage failed");
            break;
        }
        benchmark::DoNotOptimize(image->data[0]);
        imgDestroyImage(image);
    }
}

// The limit: the file read into memory and decoded by libspng to RGBA8 in one call, nothing
// else (libspng's own FILE reader is slower than decoding from memory).
void BM_Image_bareSpngDecode(benchmark::State& state) {
    const char* path = files().png.c_str();
    for (auto _ : state) {
        std::FILE* file = std::fopen(path, "rb");
        std::fseek(file, 0, SEEK_END);
        auto length = static_cast<std::size_t>(std::ftell(file));
        std::fseek(file, 0, SEEK_SET);
        auto* png = static_cast<std::uint8_t*>(std::malloc(length));
        if (std::fread(png, 1, length, file) != length) {
            state.SkipWithError("fread failed");
        }
        std::fclose(file);
        spng_ctx* ctx = spng_ctx_new(0);
        spng_set_png_buffer(ctx, png, length);
        std::size_t size = 0;
        spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &size);
        auto* out = static_cast<std::uint8_t*>(std::malloc(size));
        if (spng_decode_image(ctx, out, size, SPNG_FMT_RGBA8, 0) != 0) {
            state.SkipWithError("spng_decode_image failed");
        }
        benchmark::DoNotOptimize(out[0]);
        std::free(out);
        spng_ctx_free(ctx);
        std::free(png);
    }
}

void BM_Image_stb_image(benchmark::State& state) {
    const char* path = files().png.c_str();
    for (auto _ : state) {
        int w = 0, h = 0, n = 0;
        stbi_uc* pixels = stbi_load(path, &w, &h, &n, 4);
        if (pixels == nullptr) {
            state.SkipWithError("stbi_load failed");
            break;
        }
        benchmark::DoNotOptimize(pixels[0]);
        stbi_image_free(pixels);
    }
}

BENCHMARK(BM_Model_mdlLoadModel)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Model_rawRead)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Model_rawReadNarrow)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Model_mdlLoadModel_16bit)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Model_tinyobjloader)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Image_imgLoadImage)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Image_bareSpngDecode)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Image_stb_image)->Unit(benchmark::kMicrosecond);

// Each loader's time as a ratio to its limit: the median over the repetitions, with the
// quartiles and the extremes.
void printRatios(const bench::RepetitionReporter& reporter) {
    std::printf("\nratios (time / limit), median (quartiles, extremes) over the repetitions:\n");
    const struct {
        const char* name;
        const char* limit;
        const char* note;
    } ratios[] = {
        {"BM_Model_mdlLoadModel", "BM_Model_rawRead", "goal <= 1.20"},
        {"BM_Model_rawReadNarrow", "BM_Model_rawRead", "(the read plus narrowing alone)"},
        {"BM_Model_mdlLoadModel", "BM_Model_rawReadNarrow", ""},
        {"BM_Model_mdlLoadModel_16bit", "BM_Model_rawRead", "(16-bit indices in the file)"},
        {"BM_Model_tinyobjloader", "BM_Model_rawRead", ""},
        {"BM_Image_imgLoadImage", "BM_Image_bareSpngDecode", "goal <= 1.05"},
        {"BM_Image_stb_image", "BM_Image_bareSpngDecode", ""},
    };
    for (const auto& r : ratios) {
        const bench::Spread spread = reporter.ratio(r.name, r.limit);
        if (spread.count > 0) {
            std::printf("  %-26s / %-24s %-28s %s\n", r.name, r.limit,
                        bench::describe(spread).c_str(), r.note);
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    // glibc hands large blocks back to the kernel on free, so a loop of loads would time page
    // faults on fresh memory for whichever side allocates in several blocks. Keeping freed
    // memory makes every side reuse warm pages, which is what the ratios compare.
    mallopt(M_MMAP_THRESHOLD, 256 << 20);
    mallopt(M_TRIM_THRESHOLD, 512 << 20);
    bench::RepetitionReporter reporter(bench::RepetitionReporter::Clock::Real);
    if (!bench::runRepeated(argc, argv, 10, reporter)) {
        return 1;
    }
    printRatios(reporter);
    return 0;
}
