// SPDX-License-Identifier: MIT
// Converting a mesh of many triangles over few vertices, side by side with the same conversion
// of an ordinary mesh (the yardstick):
//   200,000 triangles over the four corners of a tetrahedron (and 50,000 and 100,000), as OBJ;
//   a grid of 250 x 250 vertices and its 124,002 triangles, as OBJ;
// each converted by convertModel as `quillmere-model convert` does. The vertex cache optimiser
// that scores triangles rescans every triangle of each vertex in its cache at each step, which
// is quadratic when a vertex is in tens of thousands of triangles (75 s for the 200,000); the
// converter takes the FIFO optimiser there. Both optimisers run on their own, too, at 5,000 to
// 20,000 triangles over the four vertices.
// Prints, over ten interleaved repetitions (--benchmark_repetitions=N overrides), the median
// and spread of: time per triangle over four vertices / time per triangle of the grid (near-
// linear: about 1), and each doubling of the triangles (linear: about 2; quadratic: about 4).
#include "bench/common/Repetitions.h"
#include "support/assetFixtures.h"
#include "tools/quillmere-model/modelConvert.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <meshoptimizer.h>
#include <string>
#include <vector>

namespace {

using quillmere::fixtures::ScratchDir;

constexpr int kGridSide = 250;
constexpr double kGridTriangles = 2.0 * (kGridSide - 1) * (kGridSide - 1);

// The four faces of a tetrahedron, taken in turn.
const unsigned kFaces[4][3] = {{0, 1, 2}, {0, 2, 3}, {0, 3, 1}, {1, 3, 2}};

std::string fewVerticesObj(int triangles) {
    std::string s = "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\n";
    char line[64];
    for (int t = 0; t < triangles; ++t) {
        const unsigned* f = kFaces[t % 4];
        std::snprintf(line, sizeof line, "f %u %u %u\n", f[0] + 1, f[1] + 1, f[2] + 1);
        s += line;
    }
    return s;
}

std::string gridObj() {
    std::string s;
    char line[64];
    for (int y = 0; y < kGridSide; ++y)
        for (int x = 0; x < kGridSide; ++x) {
            std::snprintf(line, sizeof line, "v %d %d 0\n", x, y);
            s += line;
        }
    for (int y = 0; y + 1 < kGridSide; ++y)
        for (int x = 0; x + 1 < kGridSide; ++x) {
            const int a = y * kGridSide + x + 1, b = a + 1, c = a + kGridSide + 1, d = c - 1;
            std::snprintf(line, sizeof line, "f %d %d %d\nf %d %d %d\n", a, b, c, a, c, d);
            s += line;
        }
    return s;
}

struct Files {
    ScratchDir dir;
    std::string grid = write("grid.obj", gridObj());
    std::string few[3] = {write("few50000.obj", fewVerticesObj(50000)),
                          write("few100000.obj", fewVerticesObj(100000)),
                          write("few200000.obj", fewVerticesObj(200000))};

    std::string write(const std::string& name, const std::string& text) {
        return dir.file(name, std::vector<std::uint8_t>(text.begin(), text.end()));
    }
};

const Files& files() {
    static const Files f;
    return f;
}

void convert(benchmark::State& state, const std::string& mesh) {
    quillmere::tools::ConvertOptions options;
    options.input = mesh;
    options.output = (files().dir.path() / "out.model").string();
    for (auto _ : state) {
        const quillmere::tools::ConvertResult result = quillmere::tools::convertModel(options);
        if (!result.ok) {
            state.SkipWithError(result.message.c_str());
            return;
        }
    }
}

void BM_Convert_Grid(benchmark::State& state) {
    convert(state, files().grid);
}

void BM_Convert_FewVertices(benchmark::State& state) {
    const std::size_t which = state.range(0) == 50000 ? 0 : (state.range(0) == 100000 ? 1 : 2);
    convert(state, files().few[which]);
}

std::vector<unsigned> fewVertexIndices(std::int64_t triangles) {
    std::vector<unsigned> indices;
    for (std::int64_t t = 0; t < triangles; ++t)
        indices.insert(indices.end(), kFaces[t % 4], kFaces[t % 4] + 3);
    return indices;
}

void BM_VertexCache_Scoring(benchmark::State& state) {
    const std::vector<unsigned> indices = fewVertexIndices(state.range(0));
    std::vector<unsigned> out(indices.size());
    for (auto _ : state) {
        meshopt_optimizeVertexCache(out.data(), indices.data(), indices.size(), 4);
        benchmark::DoNotOptimize(out.data());
    }
}

void BM_VertexCache_Fifo(benchmark::State& state) {
    const std::vector<unsigned> indices = fewVertexIndices(state.range(0));
    std::vector<unsigned> out(indices.size());
    for (auto _ : state) {
        meshopt_optimizeVertexCacheFifo(out.data(), indices.data(), indices.size(), 4, 16);
        benchmark::DoNotOptimize(out.data());
    }
}

BENCHMARK(BM_Convert_Grid)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Convert_FewVertices)
    ->Arg(50000)
    ->Arg(100000)
    ->Arg(200000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VertexCache_Scoring)->Arg(5000)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VertexCache_Fifo)->Arg(5000)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);

void printRatios(const bench::RepetitionReporter& reporter) {
    std::printf("\nratios, median (quartiles, extremes) over the repetitions:\n");
    const bench::Spread perTriangle =
        reporter.ratio("BM_Convert_FewVertices/200000", "BM_Convert_Grid");
    const double triangles = 200000 / kGridTriangles;
    std::printf("  per triangle, 200,000 over 4 vertices / the grid's    %.2f (%.2f-%.2f, "
                "%.2f-%.2f)  near-linear: about 1\n",
                perTriangle.median / triangles, perTriangle.q1 / triangles,
                perTriangle.q3 / triangles, perTriangle.min / triangles,
                perTriangle.max / triangles);
    const struct {
        const char* name;
        const char* base;
    } doublings[] = {
        {"BM_Convert_FewVertices/100000", "BM_Convert_FewVertices/50000"},
        {"BM_Convert_FewVertices/200000", "BM_Convert_FewVertices/100000"},
        {"BM_VertexCache_Scoring/20000", "BM_VertexCache_Scoring/10000"},
        {"BM_VertexCache_Fifo/20000", "BM_VertexCache_Fifo/10000"},
    };
    for (const auto& d : doublings) {
        const bench::Spread spread = reporter.ratio(d.name, d.base);
        if (spread.count > 0)
            std::printf("  %-30s / %-29s %s  linear: 2, quadratic: 4\n", d.name, d.base,
                        bench::describe(spread).c_str());
    }
}

} // namespace

int main(int argc, char** argv) {
    bench::RepetitionReporter reporter(bench::RepetitionReporter::Clock::Real);
    if (!bench::runRepeated(argc, argv, 10, reporter)) {
        return 1;
    }
    printRatios(reporter);
    return 0;
}
