// SPDX-License-Identifier: MIT
// bench_rawgl: the yardstick as a program of its own, for the start-up comparison: builds the
// scene, draws and reads back N frames (1 unless --frames says otherwise), releases everything
// and ends, as a one-frame run of the host does. --compare checks its last frame against a PNG
// (a frame the host wrote): exit status 0 when they are the same pixels, top row first.
//
//   bench_rawgl RESOURCES [--size WxH] [--frames N] [--model FILE] [--compare FILE.png]
#include "bench/frame/RawScene.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Whether the PNG at `path` holds the scene's latest frame (read back bottom row first).
bool sameAsPng(const bench::RawScene& scene, const std::string& path) {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    const std::vector<std::uint8_t> png = bench::decodePng(path, width, height);
    if (png.empty() || width != static_cast<std::uint32_t>(scene.width()) ||
        height != static_cast<std::uint32_t>(scene.height())) {
        return false;
    }
    const std::size_t rowBytes = std::size_t{width} * 4;
    for (std::uint32_t y = 0; y < height; ++y) {
        if (std::memcmp(png.data() + y * rowBytes,
                        scene.pixels().data() + (height - 1 - y) * rowBytes, rowBytes) != 0) {
            return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    const char* usage = "usage: bench_rawgl RESOURCES [--size WxH] [--frames N] [--model FILE] "
                        "[--compare FILE.png]\n";
    if (argc < 2) {
        std::fputs(usage, stderr);
        return 2;
    }
    const std::string resources = argv[1];
    int width = 1280;
    int height = 720;
    long frames = 1;
    std::string model;
    std::string compare;
    for (int i = 2; i < argc; i += 2) {
        const std::string option = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (value != nullptr && option == "--size" &&
            std::sscanf(value, "%dx%d", &width, &height) == 2) {
        } else if (value != nullptr && option == "--frames") {
            frames = std::strtol(value, nullptr, 10);
        } else if (value != nullptr && option == "--model") {
            model = value;
        } else if (value != nullptr && option == "--compare") {
            compare = value;
        } else {
            std::fputs(usage, stderr);
            return 2;
        }
    }
    std::string error;
    auto scene = bench::RawScene::create(resources, width, height, error, model);
    if (!scene) {
        std::fprintf(stderr, "bench_rawgl: %s\n", error.c_str());
        return 1;
    }
    for (long i = 0; i < frames; ++i) {
        scene->drawFrame();
        scene->readBack();
    }
    if (!compare.empty() && !sameAsPng(*scene, compare)) {
        std::fprintf(stderr, "bench_rawgl: %s is not frame %ld of the raw program\n",
                     compare.c_str(), frames);
        return 1;
    }
    scene->terminateDisplay();
    return 0;
}
