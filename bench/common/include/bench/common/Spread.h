// SPDX-License-Identifier: MIT
// The middle and the spread of repeated measurements, as every benchmark here reports them: the
// median, the quartiles and the extremes. On a shared machine other work only ever adds time,
// but it does so in bursts: the fastest repetition alone hides how far a figure moves.
#ifndef QUILLMERE_BENCH_SPREAD_H
#define QUILLMERE_BENCH_SPREAD_H

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

namespace bench {

struct Spread {
    double median = 0;
    double q1 = 0; // 25th and 75th percentiles
    double q3 = 0;
    double min = 0;
    double max = 0;
    std::size_t count = 0;
};

// Percentiles by linear interpolation between the closest ranks.
inline Spread spreadOf(std::vector<double> values) {
    Spread s;
    s.count = values.size();
    if (values.empty()) {
        return s;
    }
    std::sort(values.begin(), values.end());
    auto at = [&](double p) {
        const double rank = p * static_cast<double>(values.size() - 1);
        const auto below = static_cast<std::size_t>(std::floor(rank));
        const std::size_t above = std::min(below + 1, values.size() - 1);
        const double frac = rank - static_cast<double>(below);
        return values[below] + (values[above] - values[below]) * frac;
    };
    s.median = at(0.5);
    s.q1 = at(0.25);
    s.q3 = at(0.75);
    s.min = values.front();
    s.max = values.back();
    return s;
}

// Element-wise a[i] / b[i]: measurements of two sides taken in the same round.
inline std::vector<double> ratiosOf(const std::vector<double>& a, const std::vector<double>& b) {
    std::vector<double> r;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        if (b[i] > 0) {
            r.push_back(a[i] / b[i]);
        }
    }
    return r;
}

// "1.02 (0.99-1.04, 0.95-1.10)": the median, the quartiles, the extremes.
inline std::string describe(const Spread& s, const char* format = "%.2f") {
    auto number = [&](double v) {
        char text[32];
        std::snprintf(text, sizeof text, format, v);
        return std::string(text);
    };
    return number(s.median) + " (" + number(s.q1) + "-" + number(s.q3) + ", " + number(s.min) +
           "-" + number(s.max) + ")";
}

} // namespace bench

#endif
