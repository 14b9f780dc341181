// SPDX-License-Identifier: MIT
// bench_frame: the module's headless path against a raw OpenGL ES program drawing the same scene
// (RawScene.h), in one run, interleaved, so that both sides meet the same load.
//
// Frame cost, at each size: rounds of N frames of each side one after the other (the order
// turning every round), every frame read back; the time per frame of each side in each round,
// and the ratio of the two in the same round. The module runs as a host runs it (its controller
// in an offscreen window, one run-loop tick a frame), the yardstick with one glReadPixels a
// frame. Both sides' frames are compared bit for bit before and after the rounds. Also the
// allocations per frame (every thread's), and how much the resident set grew.
//
// Start-up, at each size: the host's one-frame headless run (quillmere --headless --frames 1)
// against bench_rawgl --frames 1, start to exit, pairs of runs in turn.
//
//   bench_frame [--rounds R] [--sizes WxH,...] [--startup-runs K] [--no-frames] [--no-startup]
//               [--plot-data FILE] [--check] [--soak FRAMES]
//
// --plot-data writes, instead, the frame times of both sides against pixels (sizes from 256x256
// to 3840x2160) and against triangles (generated spheres at 1280x720) for bench/plot.sh. --check
// only checks that both sides draw the same frames, and exits 1 when they do not. --soak prints
// the resident set over FRAMES frames of the module at the first size, read back and not.
#include "ModuleScene.h"
#include "Sphere.h"
#include "bench/common/Spread.h"
#include "bench/frame/RawScene.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

// Every allocation of the process, whichever thread or library makes it.
namespace {
std::atomic<unsigned long> g_allocations{0};
}
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* malloc(size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(size);
}
void* calloc(size_t count, size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(count, size);
}
void* realloc(void* block, size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(block, size);
}
}

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using bench::describe;
using bench::Spread;
using bench::spreadOf;

struct Size {
    int width;
    int height;
};

struct Options {
    std::string module = QUILLMERE_BENCH_MODULE;
    std::string resources = QUILLMERE_BENCH_RESOURCES;
    std::string host = QUILLMERE_BENCH_HOST;
    std::string rawgl = QUILLMERE_BENCH_RAWGL;
    int rounds = 15;
    int startupRuns = 15;
    std::vector<Size> sizes = {{256, 256}, {1280, 720}, {1920, 1080}, {3840, 2160}};
    bool frames = true;
    bool startup = true;
    bool check = false;
    long soak = 0;
    std::string plotData;
};

double since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

long residentKiB() {
    long pages = 0;
    long resident = 0;
    if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) {
            resident = 0;
        }
        std::fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Frames of about the same cost whatever the size: a round of each side takes some 100 ms.
int framesPerRound(Size size) {
    const double pixels = double(size.width) * size.height;
    return std::clamp(static_cast<int>(60 * 256.0 * 256.0 / pixels * 8), 6, 60);
}

// Whether the module's latest frame holds exactly the yardstick's pixels.
bool samePixels(const CAEAGLFrame& frame, const bench::RawScene& raw) {
    if (frame.width != raw.width() || frame.height != raw.height()) {
        return false;
    }
    return frame.rgbaBottomUp == raw.pixels();
}

struct Sides {
    std::unique_ptr<bench::ModuleScene> module;
    std::unique_ptr<bench::RawScene> raw;
};

Sides makeSides(const Options& options, Size size, const std::string& model, std::string& error) {
    Sides sides;
    sides.module = bench::ModuleScene::show(options.module, size.width, size.height, error, model);
    if (sides.module) {
        sides.raw =
            bench::RawScene::create(options.resources, size.width, size.height, error, model);
    }
    return sides;
}

// One more frame of the module, read back, and the yardstick's frame of the same pose. The
// module's frame number n shows n - 2 degrees (its creation frame and its first layout frame
// both show 0), the yardstick's frame j shows j - 1: the yardstick catches up to n - 1 frames.
bool sameFrame(Sides& sides) {
    sides.module->window().setKeepsFrames(true);
    sides.module->frame();
    const std::uint64_t number = sides.module->latestFrame().number;
    sides.raw->makeCurrent();
    while (sides.raw->framesDrawn() + 1 < number) {
        sides.raw->drawFrame();
    }
    sides.raw->readBack();
    return sides.raw->framesDrawn() + 1 == number &&
           samePixels(sides.module->latestFrame(), *sides.raw);
}

struct Block {
    double msPerFrame = 0;
    double allocationsPerFrame = 0;
};

template <class Frame>
Block timeFrames(int frames, Frame frame) {
    const unsigned long allocations = g_allocations.load();
    const auto start = Clock::now();
    for (int i = 0; i < frames; ++i) {
        frame();
    }
    Block block;
    block.msPerFrame = since(start) / frames;
    block.allocationsPerFrame = double(g_allocations.load() - allocations) / frames;
    return block;
}

struct FrameFigures {
    std::vector<double> moduleMs;
    std::vector<double> rawMs;
    // The module again, its frames not consumed: nothing read back (a headless run that records
    // nothing). Its rounds end once the module's context has finished its work.
    std::vector<double> unreadMs;
    double moduleAllocations = 0;
    double rawAllocations = 0;
    bool identicalBefore = false;
    bool identicalAfter = false;
    long rssGrowthKiB = 0;
    int frames = 0;
    std::uint32_t triangles = 0;
};

Block moduleBlock(Sides& sides, int frames) {
    return timeFrames(frames, [&] { sides.module->frame(); });
}

Block unreadBlock(Sides& sides, int frames) {
    sides.module->window().setKeepsFrames(false);
    const auto start = Clock::now();
    Block block = timeFrames(frames, [&] { sides.module->frame(); });
    sides.module->finish();
    block.msPerFrame = since(start) / frames;
    sides.module->window().setKeepsFrames(true);
    return block;
}

Block rawBlock(Sides& sides, int frames) {
    sides.raw->makeCurrent();
    return timeFrames(frames, [&] {
        sides.raw->drawFrame();
        sides.raw->readBack();
    });
}

bool measureFrames(const Options& options, Size size, int rounds, const std::string& model,
                   FrameFigures& figures, std::string& error) {
    Sides sides = makeSides(options, size, model, error);
    if (!sides.module || !sides.raw) {
        return false;
    }
    figures.frames = framesPerRound(size);
    figures.triangles = sides.raw->characterTriangles();
    // Warm both up (code, caches, the driver's first-use work), then compare one frame.
    moduleBlock(sides, 5);
    rawBlock(sides, 5);
    figures.identicalBefore = sameFrame(sides);
    const long rss = residentKiB();
    double moduleAllocations = 0;
    double rawAllocations = 0;
    for (int round = 0; round < rounds; ++round) {
        Block module;
        Block raw;
        Block unread;
        if (round % 2 == 0) {
            module = moduleBlock(sides, figures.frames);
            raw = rawBlock(sides, figures.frames);
            unread = unreadBlock(sides, figures.frames);
        } else {
            unread = unreadBlock(sides, figures.frames);
            raw = rawBlock(sides, figures.frames);
            module = moduleBlock(sides, figures.frames);
        }
        figures.moduleMs.push_back(module.msPerFrame);
        figures.rawMs.push_back(raw.msPerFrame);
        figures.unreadMs.push_back(unread.msPerFrame);
        moduleAllocations += module.allocationsPerFrame;
        rawAllocations += raw.allocationsPerFrame;
    }
    figures.moduleAllocations = moduleAllocations / rounds;
    figures.rawAllocations = rawAllocations / rounds;
    figures.rssGrowthKiB = residentKiB() - rss;
    figures.identicalAfter = sameFrame(sides);
    return true;
}

void printFrameTable(const Options& options) {
    std::printf("Frame cost: the module's headless path / raw OpenGL ES, every frame read back\n"
                "(%d interleaved rounds a size; median (quartiles, extremes))\n\n",
                options.rounds);
    std::printf("%-10s %6s  %-38s %-38s %-28s %s\n", "size", "frames", "module ms/frame",
                "raw GL ms/frame", "ratio", "identical");
    std::vector<std::pair<std::string, FrameFigures>> results;
    for (Size size : options.sizes) {
        char name[32];
        std::snprintf(name, sizeof name, "%dx%d", size.width, size.height);
        FrameFigures f;
        std::string error;
        if (!measureFrames(options, size, options.rounds, {}, f, error)) {
            std::printf("%-10s %s\n", name, error.c_str());
            continue;
        }
        std::printf("%-10s %6d  %-38s %-38s %-28s %s\n", name, f.frames,
                    describe(spreadOf(f.moduleMs), "%.3f").c_str(),
                    describe(spreadOf(f.rawMs), "%.3f").c_str(),
                    describe(spreadOf(bench::ratiosOf(f.moduleMs, f.rawMs))).c_str(),
                    f.identicalBefore && f.identicalAfter ? "yes" : "NO");
        std::fflush(stdout);
        results.emplace_back(name, std::move(f));
    }
    std::printf(
        "\nThe module with nothing consuming its frames (no read-back) / raw OpenGL ES with "
        "its read-back,\nin the same rounds; allocations per frame (every thread's, "
        "module and raw) and the growth of\nthe resident set over all rounds\n\n");
    std::printf("%-10s %-38s %-28s %-22s %s\n", "size", "module unread ms/frame", "ratio",
                "allocations/frame", "RSS growth");
    for (const auto& [name, f] : results) {
        char allocations[64];
        std::snprintf(allocations, sizeof allocations, "%.1f / %.1f", f.moduleAllocations,
                      f.rawAllocations);
        std::printf("%-10s %-38s %-28s %-22s %+ld KiB\n", name.c_str(),
                    describe(spreadOf(f.unreadMs), "%.3f").c_str(),
                    describe(spreadOf(bench::ratiosOf(f.unreadMs, f.rawMs))).c_str(), allocations,
                    f.rssGrowthKiB);
    }
}

// Runs a program to its end with no input or output; its time from start to exit in ms, or a
// negative number when it could not be started or failed.
double runToExit(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (int fd = 0; fd <= 2; ++fd) {
        posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY,
                                         0);
    }
    const auto start = Clock::now();
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        return -1;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    const double ms = since(start);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ms : -1;
}

void printStartupTable(const Options& options) {
    std::printf("\nStart-up, start to exit of a one-frame run: quillmere --headless --frames 1 / "
                "bench_rawgl --frames 1\n(%d pairs a size, in turn; median (quartiles, "
                "extremes))\n\n",
                options.startupRuns);
    std::printf("%-10s %-34s %-34s %s\n", "size", "quillmere ms", "raw GL ms", "ratio");
    for (Size size : options.sizes) {
        const std::string sizeText = std::to_string(size.width) + "x" + std::to_string(size.height);
        const std::vector<std::string> host = {options.host, "--headless", "--frames",
                                               "1",          "--size",     sizeText};
        const std::vector<std::string> raw = {options.rawgl, options.resources, "--frames",
                                              "1",           "--size",          sizeText};
        runToExit(host); // the files into the page cache
        runToExit(raw);
        std::vector<double> hostMs;
        std::vector<double> rawMs;
        bool failed = false;
        for (int i = 0; i < options.startupRuns && !failed; ++i) {
            const double a = i % 2 == 0 ? runToExit(host) : runToExit(raw);
            const double b = i % 2 == 0 ? runToExit(raw) : runToExit(host);
            hostMs.push_back(i % 2 == 0 ? a : b);
            rawMs.push_back(i % 2 == 0 ? b : a);
            failed = a < 0 || b < 0;
        }
        if (failed) {
            std::printf("%-10s a run failed (%s)\n", sizeText.c_str(), options.host.c_str());
            continue;
        }
        std::printf("%-10s %-34s %-34s %s\n", sizeText.c_str(),
                    describe(spreadOf(hostMs), "%.1f").c_str(),
                    describe(spreadOf(rawMs), "%.1f").c_str(),
                    describe(spreadOf(bench::ratiosOf(hostMs, rawMs))).c_str());
        std::fflush(stdout);
    }
}

// One line of the plot's data: x, then median and quartiles of the module and of the yardstick.
void plotLine(std::FILE* out, double x, const FrameFigures& f) {
    const Spread m = spreadOf(f.moduleMs);
    const Spread r = spreadOf(f.rawMs);
    std::fprintf(out, "%.0f %.4f %.4f %.4f %.4f %.4f %.4f\n", x, m.median, m.q1, m.q3, r.median,
                 r.q1, r.q3);
    std::fflush(out);
}

int writePlotData(const Options& options) {
    std::FILE* out = std::fopen(options.plotData.c_str(), "w");
    if (out == nullptr) {
        std::fprintf(stderr, "bench_frame: cannot write %s\n", options.plotData.c_str());
        return 1;
    }
    const int rounds = std::max(3, options.rounds / 2);
    std::fprintf(out,
                 "# frame time (ms) against pixels, the module's character, %d rounds\n"
                 "# pixels module_median module_q1 module_q3 raw_median raw_q1 raw_q3\n",
                 rounds);
    const Size sizes[] = {{256, 256},   {640, 360},   {960, 540},   {1280, 720}, {1600, 900},
                          {1920, 1080}, {2560, 1440}, {3200, 1800}, {3840, 2160}};
    for (Size size : sizes) {
        FrameFigures f;
        std::string error;
        if (!measureFrames(options, size, rounds, {}, f, error)) {
            std::fprintf(stderr, "bench_frame: %s\n", error.c_str());
            return 1;
        }
        plotLine(out, double(size.width) * size.height, f);
        std::printf("%dx%d done\n", size.width, size.height);
    }
    std::fprintf(out, "\n\n# frame time (ms) against the character's triangles (spheres) at "
                      "1280x720\n# triangles module_median module_q1 module_q3 raw_median raw_q1 "
                      "raw_q3\n");
    const fs::path folder =
        fs::temp_directory_path() / ("quillmere-spheres-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    for (std::uint32_t triangles : {1000u, 2500u, 5000u, 10000u, 20000u, 30000u, 45000u, 60000u}) {
        const std::string file =
            (folder / ("sphere" + std::to_string(triangles) + ".model")).string();
        FrameFigures f;
        std::string error;
        if (bench::writeSphere(file, triangles) == 0 ||
            !measureFrames(options, {1280, 720}, rounds, file, f, error)) {
            std::fprintf(stderr, "bench_frame: sphere of %u triangles: %s\n", triangles,
                         error.c_str());
            return 1;
        }
        plotLine(out, f.triangles, f);
        std::printf("%u triangles done\n", f.triangles);
    }
    std::fclose(out);
    std::error_code ec;
    fs::remove_all(folder, ec);
    return 0;
}

// The resident set of the module's headless path over a long run, frames read back and not.
int soak(const Options& options) {
    const Size size = options.sizes.front();
    std::string error;
    auto module = bench::ModuleScene::show(options.module, size.width, size.height, error);
    if (!module) {
        std::fprintf(stderr, "bench_frame: %s\n", error.c_str());
        return 1;
    }
    for (bool keeps : {true, false}) {
        module->window().setKeepsFrames(keeps);
        std::printf("%dx%d, frames %s: resident KiB", size.width, size.height,
                    keeps ? "read back" : "not read back");
        for (long i = 0; i <= options.soak; ++i) {
            if (i % (options.soak / 10 > 0 ? options.soak / 10 : 1) == 0) {
                module->finish();
                std::printf(" %ld", residentKiB());
                std::fflush(stdout);
            }
            module->frame();
        }
        std::printf("\n");
    }
    return 0;
}

int checkIdentical(const Options& options) {
    int failures = 0;
    for (Size size : options.sizes) {
        FrameFigures f;
        std::string error;
        if (!measureFrames(options, size, 1, {}, f, error)) {
            std::printf("%dx%d: %s\n", size.width, size.height, error.c_str());
            return 1;
        }
        const bool same = f.identicalBefore && f.identicalAfter;
        std::printf("%dx%d: the module's frames %s the raw program's\n", size.width, size.height,
                    same ? "are bit for bit" : "DIFFER from");
        failures += same ? 0 : 1;
    }
    return failures == 0 ? 0 : 1;
}

bool parseSizes(const char* text, std::vector<Size>& sizes) {
    sizes.clear();
    for (const char* p = text; *p != '\0';) {
        Size s{};
        int used = 0;
        if (std::sscanf(p, "%dx%d%n", &s.width, &s.height, &used) != 2 || s.width < 1 ||
            s.height < 1) {
            return false;
        }
        sizes.push_back(s);
        p += used;
        if (*p == ',') {
            ++p;
        }
    }
    return !sizes.empty();
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (arg == "--rounds" && value != nullptr) {
            options.rounds = std::max(1, std::atoi(value));
            ++i;
        } else if (arg == "--startup-runs" && value != nullptr) {
            options.startupRuns = std::max(1, std::atoi(value));
            ++i;
        } else if (arg == "--sizes" && value != nullptr && parseSizes(value, options.sizes)) {
            ++i;
        } else if (arg == "--plot-data" && value != nullptr) {
            options.plotData = value;
            ++i;
        } else if (arg == "--no-frames") {
            options.frames = false;
        } else if (arg == "--no-startup") {
            options.startup = false;
        } else if (arg == "--soak" && value != nullptr) {
            options.soak = std::max(1L, std::atol(value));
            ++i;
        } else if (arg == "--check") {
            options.check = true;
        } else {
            std::fprintf(stderr,
                         "usage: bench_frame [--rounds R] [--sizes WxH,...] [--startup-runs K] "
                         "[--no-frames] [--no-startup] [--plot-data FILE] [--check] "
                         "[--soak FRAMES]\n");
            return 2;
        }
    }
    if (options.check) {
        return checkIdentical(options);
    }
    if (options.soak > 0) {
        return soak(options);
    }
    if (!options.plotData.empty()) {
        return writePlotData(options);
    }
    if (options.frames) {
        printFrameTable(options);
    }
    if (options.startup) {
        printStartupTable(options);
    }
    return 0;
}
