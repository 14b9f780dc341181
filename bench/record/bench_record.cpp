// SPDX-License-Identifier: MIT
// bench_record: recording against the raw program. Each repetition runs, as separate processes
// started the same way, interleaved at random:
//   BM_RawReadBack     bench_rawgl drawing and reading back every frame (the yardstick);
//   BM_HostPng         quillmere --headless writing every frame as a PNG (--out);
//   BM_HostVideo       quillmere --headless writing the video (--video, an mp4);
//   BM_EncoderAlone    ffmpeg, with the host's own arguments, encoding the same frames, drawn
//                      beforehand and sent from memory: what the video costs by itself.
// It prints each run's wall time and CPU time (user + system of the process and its children),
// then, over the repetitions, the ratios: PNG run / raw program, video run / (raw program +
// encoder alone), and the CPU floor of the PNG run (its CPU time over the cores it may use: no
// schedule on those cores can end sooner).
//
//   bench_record [--cores N] [--size WxH] [--frames N] [benchmark flags]
// --cores pins every run to the first N cores the benchmark may use, with llvmpipe on N threads.
#include "bench/common/Repetitions.h"
#include "bench/frame/RawScene.h"
#include "host/FrameFiles.h"

#include <benchmark/benchmark.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <sched.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <type_traits>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

int gWidth = 1280;
int gHeight = 720;
int gFrames = 120;
unsigned gCores = 0; // 0: as the benchmark was started
fs::path gScratch;
std::map<std::string, std::vector<double>> gCpuSeconds;
std::vector<std::vector<std::uint8_t>> gFramesDrawn; // for the encoder alone

struct Timed {
    double wall = 0;
    double cpu = 0;
    bool ok = false;
};

double seconds(const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

// Runs `args` (a path first) with stdout and stderr to /dev/null, stdin from `input` (or
// /dev/null), and times it. `feed`, when given, writes the program's input meanwhile.
template <typename Feed>
Timed run(const std::vector<std::string>& args, Feed feed) {
    int pipeFds[2] = {-1, -1};
    constexpr bool fed = !std::is_same_v<Feed, std::nullptr_t>;
    if (fed && ::pipe(pipeFds) != 0) {
        return {};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (fed) {
        posix_spawn_file_actions_adddup2(&actions, pipeFds[0], 0);
        posix_spawn_file_actions_addclose(&actions, pipeFds[1]);
    } else {
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    }
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (const std::string& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    const auto start = Clock::now();
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if constexpr (fed) {
        ::close(pipeFds[0]);
        if (rc == 0) {
            feed(pipeFds[1]);
        }
        ::close(pipeFds[1]);
    }
    if (rc != 0) {
        return {};
    }
    int status = 0;
    rusage usage{};
    while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    Timed timed;
    timed.wall = std::chrono::duration<double>(Clock::now() - start).count();
    timed.cpu = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    timed.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return timed;
}

std::string sizeText() {
    return std::to_string(gWidth) + "x" + std::to_string(gHeight);
}

void record(benchmark::State& state, const char* name, const Timed& timed) {
    if (!timed.ok) {
        state.SkipWithError("the program failed");
        return;
    }
    state.SetIterationTime(timed.wall);
    gCpuSeconds[name].push_back(timed.cpu);
}

void BM_RawReadBack(benchmark::State& state) {
    for (auto _ : state) {
        record(state, "BM_RawReadBack",
               run({QUILLMERE_BENCH_RAWGL, QUILLMERE_BENCH_RESOURCES, "--size", sizeText(),
                    "--frames", std::to_string(gFrames)},
                   nullptr));
    }
}

void BM_HostPng(benchmark::State& state) {
    for (auto _ : state) {
        fs::remove_all(gScratch / "frames");
        record(state, "BM_HostPng",
               run({QUILLMERE_BENCH_HOST, "--headless", "--size", sizeText(), "--frames",
                    std::to_string(gFrames), "--out", (gScratch / "frames").string()},
                   nullptr));
    }
}

void BM_HostVideo(benchmark::State& state) {
    for (auto _ : state) {
        record(state, "BM_HostVideo",
               run({QUILLMERE_BENCH_HOST, "--headless", "--size", sizeText(), "--frames",
                    std::to_string(gFrames), "--video", (gScratch / "host.mp4").string()},
                   nullptr));
    }
}

void BM_EncoderAlone(benchmark::State& state) {
    std::vector<std::string> args = host::ffmpegArguments(
        host::VideoFormat::Mp4, static_cast<std::uint32_t>(gWidth),
        static_cast<std::uint32_t>(gHeight), 60, (gScratch / "alone.mp4").string());
    args.front() = host::findOnPath("ffmpeg");
    const std::size_t rowBytes = static_cast<std::size_t>(gWidth) * 4;
    for (auto _ : state) {
        record(state, "BM_EncoderAlone", run(args, [&](int fd) {
                   // Top row first, as the host sends them.
                   for (const auto& frame : gFramesDrawn) {
                       for (int y = gHeight - 1; y >= 0; --y) {
                           const std::uint8_t* row =
                               frame.data() + static_cast<std::size_t>(y) * rowBytes;
                           for (std::size_t done = 0; done < rowBytes;) {
                               const ssize_t n = ::write(fd, row + done, rowBytes - done);
                               if (n <= 0) {
                                   return;
                               }
                               done += static_cast<std::size_t>(n);
                           }
                       }
                   }
               }));
    }
}

// The frames the encoder alone is given: the raw program's, drawn once before the runs.
bool drawFramesForTheEncoder() {
    std::string error;
    auto scene = bench::RawScene::create(QUILLMERE_BENCH_RESOURCES, gWidth, gHeight, error);
    if (!scene) {
        std::fprintf(stderr, "bench_record: %s\n", error.c_str());
        return false;
    }
    for (int i = 0; i < gFrames; ++i) {
        scene->drawFrame();
        scene->readBack();
        gFramesDrawn.push_back(scene->pixels());
    }
    return true;
}

// The first `cores` cores of those the benchmark may use, for it and every run it starts, and
// llvmpipe on as many threads.
bool pinTo(unsigned cores) {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0) {
        return false;
    }
    cpu_set_t chosen;
    CPU_ZERO(&chosen);
    unsigned taken = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE && taken < cores; ++cpu) {
        if (CPU_ISSET(cpu, &allowed)) {
            CPU_SET(cpu, &chosen);
            ++taken;
        }
    }
    ::setenv("LP_NUM_THREADS", std::to_string(cores).c_str(), 1);
    return taken == cores && ::sched_setaffinity(0, sizeof chosen, &chosen) == 0;
}

unsigned usableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    return ::sched_getaffinity(0, sizeof set, &set) == 0 ? static_cast<unsigned>(CPU_COUNT(&set))
                                                         : 1;
}

// Takes the benchmark's own options out of argv.
bool takeOptions(int& argc, char** argv) {
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (option == "--cores" && value != nullptr) {
            gCores = static_cast<unsigned>(std::strtoul(value, nullptr, 10));
            ++i;
        } else if (option == "--size" && value != nullptr &&
                   std::sscanf(value, "%dx%d", &gWidth, &gHeight) == 2) {
            ++i;
        } else if (option == "--frames" && value != nullptr) {
            gFrames = static_cast<int>(std::strtol(value, nullptr, 10));
            ++i;
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    return gWidth > 0 && gHeight > 0 && gFrames > 0;
}

} // namespace

BENCHMARK(BM_RawReadBack)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HostPng)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HostVideo)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncoderAlone)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    if (!takeOptions(argc, argv)) {
        std::fputs("usage: bench_record [--cores N] [--size WxH] [--frames N] [benchmark flags]\n",
                   stderr);
        return 2;
    }
    if (gCores != 0 && !pinTo(gCores)) {
        std::fprintf(stderr, "bench_record: cannot run on %u cores\n", gCores);
        return 1;
    }
    if (host::findOnPath("ffmpeg").empty()) {
        std::fputs("bench_record: ffmpeg is not installed\n", stderr);
        return 1;
    }
    char scratch[] = "/tmp/quillmere-bench-record-XXXXXX";
    if (::mkdtemp(scratch) == nullptr || !drawFramesForTheEncoder()) {
        return 1;
    }
    gScratch = scratch;
    const unsigned cores = usableCores();
    std::printf("%d frames at %s on %u cores, llvmpipe on %s threads\n", gFrames,
                sizeText().c_str(), cores,
                std::getenv("LP_NUM_THREADS") ? std::getenv("LP_NUM_THREADS") : "its own");
    bench::RepetitionReporter reporter(bench::RepetitionReporter::Clock::Real);
    const bool ran = bench::runRepeated(argc, argv, 7, reporter);
    fs::remove_all(gScratch);
    if (!ran) {
        return 1;
    }
    const auto& raw = reporter.seconds("BM_RawReadBack/iterations:1/manual_time");
    const auto& png = reporter.seconds("BM_HostPng/iterations:1/manual_time");
    const auto& video = reporter.seconds("BM_HostVideo/iterations:1/manual_time");
    const auto& alone = reporter.seconds("BM_EncoderAlone/iterations:1/manual_time");
    std::vector<double> rawPlusEncoder;
    for (std::size_t i = 0; i < raw.size() && i < alone.size(); ++i) {
        rawPlusEncoder.push_back(raw[i] + alone[i]);
    }
    std::vector<double> pngFloor;
    for (double cpu : gCpuSeconds["BM_HostPng"]) {
        pngFloor.push_back(cpu / cores);
    }
    std::printf("\nmedian (quartiles, extremes) over the repetitions:\n");
    std::printf("  PNG run / raw program                   %s\n",
                bench::describe(bench::spreadOf(bench::ratiosOf(png, raw))).c_str());
    std::printf("  PNG run's CPU floor / raw program       %s\n",
                bench::describe(bench::spreadOf(bench::ratiosOf(pngFloor, raw))).c_str());
    std::printf("  video run / (raw program + encoder)     %s\n",
                bench::describe(bench::spreadOf(bench::ratiosOf(video, rawPlusEncoder))).c_str());
    std::printf("  video run / raw program                 %s\n",
                bench::describe(bench::spreadOf(bench::ratiosOf(video, raw))).c_str());
    for (const char* name : {"BM_RawReadBack", "BM_HostPng", "BM_HostVideo", "BM_EncoderAlone"}) {
        std::printf("  CPU seconds, %-16s          %s\n", name,
                    bench::describe(bench::spreadOf(gCpuSeconds[name])).c_str());
    }
    return 0;
}
