// SPDX-License-Identifier: MIT
// The math library against GLM in one run: each operation does the same work on the same
// inputs, which change every iteration (a ring of precomputed operands), and every result is
// forced to memory. GLM runs twice: inlined into the loop, as its users write it, and behind a
// call of the C interface's shape. It runs ten repetitions, interleaved at random
// (--benchmark_repetitions=N overrides); after the runs a table gives each side's median CPU
// ns/op and the ratios (below 1: ours is faster) with their spread over the repetitions.
#include "bench/common/Repetitions.h"
#include "math/matrixUtil.h"

#include <algorithm>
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

// GLM behind a call (operands by reference, the result returned into the caller's memory):
// shows how much of a gap is the call into the shared library rather than the arithmetic.
#if defined(__clang__)
#define QUILLMERE_OUT_OF_LINE __attribute__((noinline))
#else
#define QUILLMERE_OUT_OF_LINE __attribute__((noinline, noipa))
#endif

QUILLMERE_OUT_OF_LINE glm::mat4 glmMultiplyCall(const glm::mat4& lhs, const glm::mat4& rhs) {
    return lhs * rhs;
}

QUILLMERE_OUT_OF_LINE glm::mat4 glmInvertCall(const glm::mat4& src) {
    return glm::inverse(src);
}

QUILLMERE_OUT_OF_LINE glm::mat4 glmRotateCall(const glm::mat4& m, float deg, glm::vec3 axis) {
    return glm::rotate(m, glm::radians(deg), axis);
}

QUILLMERE_OUT_OF_LINE glm::mat4 glmPerspectiveCall(float fov, float aspect, float nearZ,
                                                   float farZ) {
    return glm::perspective(glm::radians(fov), aspect, nearZ, farZ);
}

QUILLMERE_OUT_OF_LINE glm::mat3 glmInvert3x3Call(const glm::mat3& src) {
    return glm::inverse(src);
}

// The loops for our functions, one per signature.
template <void (*Fn)(float*, const float*, const float*)>
void timeMultiply(benchmark::State& state) {
    const Pools& p = pools();
    alignas(16) float out[16];
    std::size_t i = 0;
    for (auto _ : state) {
        Fn(out, p.a[i], p.b[i]);
        benchmark::DoNotOptimize(out);
        i = (i + 1) & kMask;
    }
}

template <void (*Fn)(float*, const float*)>
void timeInvert(benchmark::State& state) {
    const Pools& p = pools();
    alignas(16) float out[16];
    std::size_t i = 0;
    for (auto _ : state) {
        Fn(out, p.a[i]);
        benchmark::DoNotOptimize(out);
        i = (i + 1) & kMask;
    }
}

template <void (*Fn)(float*, float, float, float, float)>
void timeRotateApply(benchmark::State& state) {
    const Pools& p = pools();
    alignas(16) float m[16];
    std::size_t i = 0;
    for (auto _ : state) {
        std::memcpy(m, p.a[i], sizeof m);
        Fn(m, p.angle[i], p.axis[i][0], p.axis[i][1], p.axis[i][2]);
        benchmark::DoNotOptimize(m);
        i = (i + 1) & kMask;
    }
}

template <void (*Fn)(float*, float, float, float, float)>
void timePerspective(benchmark::State& state) {
    const Pools& p = pools();
    alignas(16) float out[16];
    std::size_t i = 0;
    for (auto _ : state) {
        const float* a = p.persp[i];
        Fn(out, a[0], a[1], a[2], a[3]);
        benchmark::DoNotOptimize(out);
        i = (i + 1) & kMask;
    }
}

template <void (*Fn)(float*, const float*)>
void timeInvert3x3(benchmark::State& state) {
    const Pools& p = pools();
    float out[9];
    std::size_t i = 0;
    for (auto _ : state) {
        Fn(out, p.a3[i]);
        benchmark::DoNotOptimize(out);
        i = (i + 1) & kMask;
    }
}

// GLM as its users write it, inlined into the loop.
template <bool Call>
void glmMultiply(benchmark::State& state) {
    const Pools& p = pools();
    std::size_t i = 0;
    for (auto _ : state) {
        auto out = Call ? glmMultiplyCall(p.ga[i], p.gb[i]) : p.ga[i] * p.gb[i];
        benchmark::DoNotOptimize(out);
        i = (i + 1) & kMask;
    }
}

template <bool Call>
void glmInvert(benchmark::State& state) {
    const Pools& p = pools();
    std::size_t i = 0;
    for (auto _ : state) {
        auto out = Call ? glmInvertCall(p.ga[i]) : glm::inverse(p.ga[i]);
        benchmark::DoNotOptimize(out);
        i = (i + 1) & kMask;
    }
}

template <bool Call>
void glmRotateApply(benchmark::State& state) {
    const Pools& p = pools();
    std::size_t i = 0;
    for (auto _ : state) {
        const glm::vec3 axis(p.axis[i][0], p.axis[i][1], p.axis[i][2]);
        auto out = Call ? glmRotateCall(p.ga[i], p.angle[i], axis)
                        : glm::rotate(p.ga[i], glm::radians(p.angle[i]), axis);
        benchmark::DoNotOptimize(out);
        i = (i + 1) & kMask;
    }
}

template <bool Call>
void glmPerspective(benchmark::State& state) {
    const Pools& p = pools();
    std::size_t i = 0;
    for (auto _ : state) {
        const float* a = p.persp[i];
        auto out = Call ? glmPerspectiveCall(a[0], a[1], a[2], a[3])
                        : glm::perspective(glm::radians(a[0]), a[1], a[2], a[3]);
        benchmark::DoNotOptimize(out);
        i = (i + 1) & kMask;
    }
}

template <bool Call>
void glmInvert3x3(benchmark::State& state) {
    const Pools& p = pools();
    std::size_t i = 0;
    for (auto _ : state) {
        auto out = Call ? glmInvert3x3Call(p.ga3[i]) : glm::inverse(p.ga3[i]);
        benchmark::DoNotOptimize(out);
        i = (i + 1) & kMask;
    }
}

struct Pair {
    const char* name;
    void (*ours)(benchmark::State&);
    void (*glm)(benchmark::State&);
    void (*glmCall)(benchmark::State&);
};

const Pair kPairs[] = {
    {"mtxMultiply", timeMultiply<mtxMultiply>, glmMultiply<false>, glmMultiply<true>},
    {"mtxInvert", timeInvert<mtxInvert>, glmInvert<false>, glmInvert<true>},
    {"mtxRotateApply", timeRotateApply<mtxRotateApply>, glmRotateApply<false>,
     glmRotateApply<true>},
    {"mtxLoadPerspective", timePerspective<mtxLoadPerspective>, glmPerspective<false>,
     glmPerspective<true>},
    {"mtx3x3Invert", timeInvert3x3<mtx3x3Invert>, glmInvert3x3<false>, glmInvert3x3<true>},
};

// The table at the end: each side's median CPU ns/op over the repetitions, and the ratios of
// ours to GLM's, median and spread over the repetitions.
void printSummary(const bench::RepetitionReporter& reporter) {
    std::printf("\nCPU ns/op, median over the repetitions; ratios median (quartiles, extremes)\n");
    std::printf("%-20s %10s %10s %10s  %-28s %s\n", "", "quillmere", "GLM inline", "GLM call",
                "ours/GLM", "ours/GLM call");
    for (const Pair& pair : kPairs) {
        const std::string name(pair.name);
        const std::string ours = name + "/quillmere";
        const std::string glm = name + "/glm";
        const std::string glmCall = name + "/glm_call";
        const bench::Spread a = reporter.spread(ours);
        const bench::Spread b = reporter.spread(glm);
        const bench::Spread c = reporter.spread(glmCall);
        if (a.count == 0 || b.count == 0 || c.count == 0) {
            continue;
        }
        std::printf("%-20s %10.2f %10.2f %10.2f  %-28s %s\n", pair.name, a.median * 1e9,
                    b.median * 1e9, c.median * 1e9,
                    bench::describe(reporter.ratio(ours, glm)).c_str(),
                    bench::describe(reporter.ratio(ours, glmCall)).c_str());
    }
}

} // namespace

int main(int argc, char** argv) {
    for (const Pair& pair : kPairs) {
        for (auto [who, fn] : {std::pair{"quillmere", pair.ours}, std::pair{"glm", pair.glm},
                               std::pair{"glm_call", pair.glmCall}}) {
            benchmark::RegisterBenchmark((std::string(pair.name) + "/" + who).c_str(), fn);
        }
    }
    bench::RepetitionReporter reporter(bench::RepetitionReporter::Clock::Cpu);
    if (!bench::runRepeated(argc, argv, 10, reporter)) {
        return 1;
    }
    printSummary(reporter);
    return 0;
}
