// SPDX-License-Identifier: MIT
// For the Google Benchmark programs: every repetition's time kept by benchmark, the console
// showing the aggregates only (mean, median, spread), and ratios of two benchmarks taken over
// their repetitions, so that a summary reports the median and the spread of a ratio rather than
// one lucky repetition.
#ifndef QUILLMERE_BENCH_REPETITIONS_H
#define QUILLMERE_BENCH_REPETITIONS_H

#include "bench/common/Spread.h"

#include <benchmark/benchmark.h>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace bench {

class RepetitionReporter : public benchmark::ConsoleReporter {
public:
    enum class Clock { Real, Cpu };
    // Coloured on a terminal only, so that a summary piped or kept in a file reads plainly.
    explicit RepetitionReporter(Clock clock)
        : ConsoleReporter(::isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular), clock_(clock) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        std::vector<Run> shown;
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration && !run.error_occurred && run.iterations > 0) {
                const double time =
                    clock_ == Clock::Real ? run.GetAdjustedRealTime() : run.GetAdjustedCPUTime();
                seconds_[run.run_name.str()].push_back(
                    time / benchmark::GetTimeUnitMultiplier(run.time_unit));
            }
            // With repetitions the aggregates stand for the runs; without, the one run does.
            if (run.run_type == Run::RT_Aggregate || run.repetitions <= 1) {
                shown.push_back(run);
            }
        }
        ConsoleReporter::ReportRuns(shown);
    }

    // Each repetition's time per iteration of the benchmark `name` (as Google Benchmark names
    // it, "BM_Function/arg"), in seconds, in the order they ran.
    const std::vector<double>& seconds(const std::string& name) const {
        static const std::vector<double> none;
        const auto found = seconds_.find(name);
        return found == seconds_.end() ? none : found->second;
    }
    Spread spread(const std::string& name) const { return spreadOf(seconds(name)); }
    // The ratios of `name` to `yardstick`, repetition by repetition (the n-th of one over the
    // n-th of the other: with random interleaving, runs of about the same time).
    Spread ratio(const std::string& name, const std::string& yardstick) const {
        return spreadOf(ratiosOf(seconds(name), seconds(yardstick)));
    }

private:
    Clock clock_;
    std::map<std::string, std::vector<double>> seconds_;
};

// Runs the program's benchmarks into `reporter`, `repetitions` times each, interleaved at random
// so that a ratio compares runs made under the same load (flags on the command line win). False,
// once benchmark has said why, when the command line has arguments it does not know.
inline bool runRepeated(int argc, char** argv, int repetitions, RepetitionReporter& reporter) {
    std::string repeat = "--benchmark_repetitions=" + std::to_string(repetitions);
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    std::vector<char*> args(argv, argv + argc);
    args.insert(args.begin() + 1, {repeat.data(), interleave});
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) {
        return false;
    }
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return true;
}

} // namespace bench

#endif
