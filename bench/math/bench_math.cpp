// The math library against GLM, pair by pair in one run: each pair does the same work on the
// same inputs, which change every iteration (a ring of precomputed operands), and every result
// is forced to memory. After the runs a table gives ns/op for both and their ratio.
#include "math/matrixUtil.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstring>
#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kRing = 128; // operands per pool: small enough to stay in L1
constexpr std::size_t kMask = kRing - 1;

struct Pools {
    alignas(16) float a[kRing][16];
    alignas(16) float b[kRing][16];
    alignas(16) float a3[kRing][9];
    glm::mat4 ga[kRing];
    glm::mat4 gb[kRing];
    glm::mat3 ga3[kRing];
    float angle[kRing];
    float axis[kRing][3];
    float persp[kRing][4]; // field of view (degrees), aspect, near, far

    Pools() {
        std::mt19937 rng(20261222u);
        std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
        std::uniform_real_distribution<float> positive(0.1f, 1.0f);
        auto draw = [&](std::uniform_real_distribution<float>& d) { return d(rng); };
        for (std::size_t i = 0; i < kRing; ++i) {
            // Dominant diagonals keep every operand comfortably invertible.
            for (int k = 0; k < 16; ++k) {
                a[i][k] = draw(unit) + (k % 5 == 0 ? 4.0f : 0.0f);
                b[i][k] = draw(unit) + (k % 5 == 0 ? 4.0f : 0.0f);
            }
            for (int k = 0; k < 9; ++k) {
                a3[i][k] = draw(unit) + (k % 4 == 0 ? 3.0f : 0.0f);
            }
            ga[i] = glm::make_mat4(a[i]);
            gb[i] = glm::make_mat4(b[i]);
            ga3[i] = glm::make_mat3(a3[i]);
            angle[i] = 180.0f * draw(unit);
            // No zero component: the general axis-angle path, never a single-axis shortcut.
            for (int k = 0; k < 3; ++k) {
                axis[i][k] = draw(positive) * (draw(unit) < 0.0f ? -1.0f : 1.0f);
            }
            persp[i][0] = 30.0f + 90.0f * draw(positive);
            persp[i][1] = 0.5f + 2.0f * draw(positive);
            persp[i][2] = draw(positive);
            persp[i][3] = 10.0f + 990.0f * draw(positive);
        }
    }
};

const Pools& pools() {
    static const Pools p;
    return p;
}

void oursMultiply(benchmark::State& state) {
    const Pools& p = pools();
    alignas(16) float out[16];
    std::size_t i = 0;
    for (auto _ : state) {
        mtxMultiply(out, p.a[i], p.b[i]);
        benchmark::DoNotOptimize(out);
        i = (i + 1) & kMask;
    }
}

void glmMultiply(benchmark::State& state) {
    const Pools& p = pools();
    std::size_t i = 0;
    for (auto _ : state) {
        glm::mat4 out = p.ga[i] * p.gb[i];
        benchmark::DoNotOptimize(out);
        i = (i + 1) & kMask;
    }
}

void oursInvert(benchmark::State& state) {
    const Pools& p = pools();
    alignas(16) float out[16];
    std::size_t i = 0;
    for (auto _ : state) {
        mtxInvert(out, p.a[i]);
        benchmark::DoNotOptimize(out);
        i = (i + 1) & kMask;
    }
}

void glmInvert(benchmark::State& state) {
    const Pools& p = pools();
    std::size_t i = 0;
    for (auto _ : state) {
        glm::mat4 out = glm::inverse(p.ga[i]);
        benchmark::DoNotOptimize(out);
        i = (i + 1) & kMask;
    }
}

void oursRotateApply(benchmark::State& state) {
    const Pools& p = pools();
    alignas(16) float m[16];
    std::size_t i = 0;
    for (auto _ : state) {
        std::memcpy(m, p.a[i], sizeof m);
        mtxRotateApply(m, p.angle[i], p.axis[i][0], p.axis[i][1], p.axis[i][2]);
        benchmark::DoNotOptimize(m);
        i = (i + 1) & kMask;
    }
}

void glmRotateApply(benchmark::State& state) {
    const Pools& p = pools();
    std::size_t i = 0;
    for (auto _ : state) {
        glm::mat4 out = glm::rotate(p.ga[i], glm::radians(p.angle[i]),
                                    glm::vec3(p.axis[i][0], p.axis[i][1], p.axis[i][2]));
        benchmark::DoNotOptimize(out);
        i = (i + 1) & kMask;
    }
}

void oursPerspective(benchmark::State& state) {
    const Pools& p = pools();
    alignas(16) float out[16];
    std::size_t i = 0;
    for (auto _ : state) {
        const float* a = p.persp[i];
        mtxLoadPerspective(out, a[0], a[1], a[2], a[3]);
        benchmark::DoNotOptimize(out);
        i = (i + 1) & kMask;
    }
}

void glmPerspective(benchmark::State& state) {
    const Pools& p = pools();
    std::size_t i = 0;
    for (auto _ : state) {
        const float* a = p.persp[i];
        glm::mat4 out = glm::perspective(glm::radians(a[0]), a[1], a[2], a[3]);
        benchmark::DoNotOptimize(out);
        i = (i + 1) & kMask;
    }
}

void oursInvert3x3(benchmark::State& state) {
    const Pools& p = pools();
    float out[9];
    std::size_t i = 0;
    for (auto _ : state) {
        mtx3x3Invert(out, p.a3[i]);
        benchmark::DoNotOptimize(out);
        i = (i + 1) & kMask;
    }
}

void glmInvert3x3(benchmark::State& state) {
    const Pools& p = pools();
    std::size_t i = 0;
    for (auto _ : state) {
        glm::mat3 out = glm::inverse(p.ga3[i]);
        benchmark::DoNotOptimize(out);
        i = (i + 1) & kMask;
    }
}

struct Pair {
    const char* name;
    void (*ours)(benchmark::State&);
    void (*glm)(benchmark::State&);
};

const Pair kPairs[] = {
    {"mtxMultiply", oursMultiply, glmMultiply},
    {"mtxInvert", oursInvert, glmInvert},
    {"mtxRotateApply", oursRotateApply, glmRotateApply},
    {"mtxLoadPerspective", oursPerspective, glmPerspective},
    {"mtx3x3Invert", oursInvert3x3, glmInvert3x3},
};

// Prints the usual console lines and keeps each benchmark's CPU ns/op (the median when the
// run has repetitions) for the table at the end.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& reports) override {
        ConsoleReporter::ReportRuns(reports);
        for (const Run& run : reports) {
            if (run.error_occurred || run.iterations == 0) {
                continue;
            }
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.run_type == Run::RT_Aggregate && !median) {
                continue;
            }
            const double ns =
                run.GetAdjustedCPUTime() * 1e9 / benchmark::GetTimeUnitMultiplier(run.time_unit);
            Entry& e = times_[run.run_name.function_name];
            if (median || !e.fromMedian) {
                e.ns = ns;
                e.fromMedian = median;
            }
        }
    }

    void printSummary() const {
        std::printf("\n%-20s %14s %14s %12s\n", "operation", "quillmere ns", "GLM ns",
                    "ours / GLM");
        for (const Pair& pair : kPairs) {
            const auto ours = times_.find(std::string(pair.name) + "/quillmere");
            const auto glm = times_.find(std::string(pair.name) + "/glm");
            if (ours == times_.end() || glm == times_.end()) {
                continue;
            }
            std::printf("%-20s %14.2f %14.2f %12.2f\n", pair.name, ours->second.ns, glm->second.ns,
                        ours->second.ns / glm->second.ns);
        }
    }

private:
    struct Entry {
        double ns = 0;
        bool fromMedian = false;
    };
    std::map<std::string, Entry> times_;
};

} // namespace

int main(int argc, char** argv) {
    for (const Pair& pair : kPairs) {
        benchmark::RegisterBenchmark((std::string(pair.name) + "/quillmere").c_str(), pair.ours);
        benchmark::RegisterBenchmark((std::string(pair.name) + "/glm").c_str(), pair.glm);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printSummary();
    benchmark::Shutdown();
    return 0;
}
