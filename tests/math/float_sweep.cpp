// SPDX-License-Identifier: MIT
// Every one of the 2^32 float bit patterns, NaNs included, through the two facts that
// math/matrixUtil.cpp builds on:
//
// - the rotations take sinf and cosf of one angle as one sincosf (GCC merges the pair), which
//   must give the bits of sinf and cosf called apart: checked on the module's mtxLoadRotateX
//   against the two functions of the C library it runs with;
// - (deg * pi) / 180 and deg * (pi / 180), each in double and rounded to float once, are the same
//   float, so the axis-angle rotations may multiply instead of dividing.
//
// Not part of the test suite: it runs for about half a minute on six cores. Run it by hand on
// every new platform or C library:
//
//   build/default/bin/math_float_sweep [threads]
//
// It prints one line per fact and exits with 0 only when both hold for every input.
#include "math/matrixUtil.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <thread>
#include <vector>

namespace {

// Called through pointers the compiler cannot see through, so that it cannot merge this sinf
// and cosf into a sincosf too: that merge is what is being checked.
float (*volatile sinOf)(float) = sinf;
float (*volatile cosOf)(float) = cosf;

bool sameBits(float a, float b) {
    return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}

bool rotationHasSinAndCos(float rad) {
    float m[16];
    mtxLoadRotateX(m, rad);
    return sameBits(m[5], cosOf(rad)) && sameBits(m[6], sinOf(rad));
}

bool conversionsAgree(float deg) {
    const double d = deg;
    const auto divided = static_cast<float>((d * 3.141592653589793) / 180.0);
    const auto multiplied = static_cast<float>(d * 0.017453292519943295);
    return sameBits(divided, multiplied) || (std::isnan(divided) && std::isnan(multiplied));
}

struct Fact {
    const char* what;
    bool (*holds)(float);
    std::atomic<std::uint64_t> failures{0};
    // The lowest failing bit pattern; the top of the range while there is none.
    std::atomic<std::uint64_t> first{std::numeric_limits<std::uint64_t>::max()};
};

void sweep(Fact& fact, std::uint64_t begin, std::uint64_t end) {
    std::uint64_t failures = 0;
    std::uint64_t first = std::numeric_limits<std::uint64_t>::max();
    for (std::uint64_t bits = begin; bits < end; ++bits) {
        if (!fact.holds(std::bit_cast<float>(static_cast<std::uint32_t>(bits)))) {
            first = std::min(first, bits);
            ++failures;
        }
    }
    fact.failures += failures;
    std::uint64_t seen = fact.first;
    while (first < seen && !fact.first.compare_exchange_weak(seen, first)) {
    }
}

} // namespace

int main(int argc, char** argv) {
    unsigned threads = std::min(6u, std::max(1u, std::thread::hardware_concurrency()));
    if (argc > 1) {
        threads = static_cast<unsigned>(std::strtoul(argv[1], nullptr, 10));
    }
    if (argc > 2 || threads == 0) {
        std::fprintf(stderr, "usage: %s [threads]\n", argv[0]);
        return 2;
    }

    Fact facts[] = {
        {"mtxLoadRotateX holds the bits of cosf and sinf", rotationHasSinAndCos},
        {"(deg * pi) / 180 and deg * (pi / 180) round to the same float", conversionsAgree},
    };
    constexpr std::uint64_t kInputs = std::uint64_t{1} << 32;
    bool allHold = true;
    for (Fact& fact : facts) {
        std::vector<std::thread> workers;
        for (unsigned t = 0; t < threads; ++t) {
            workers.emplace_back(sweep, std::ref(fact), kInputs * t / threads,
                                 kInputs * (t + 1) / threads);
        }
        for (std::thread& worker : workers) {
            worker.join();
        }
        if (fact.failures == 0) {
            std::printf("holds for all %" PRIu64 " inputs: %s\n", kInputs, fact.what);
        } else {
            allHold = false;
            std::printf("FAILS for %" PRIu64 " inputs, the first 0x%08" PRIx64 ": %s\n",
                        fact.failures.load(), fact.first.load(), fact.what);
        }
    }
    return allHold ? 0 : 1;
}
