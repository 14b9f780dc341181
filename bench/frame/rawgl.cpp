// bench_rawgl: the yardstick as a program of its own, for the start-up comparison: builds the
// scene, draws and reads back N frames (1 unless --frames says otherwise), releases everything
// and ends, as a one-frame run of the host does.
//
//   bench_rawgl RESOURCES [--size WxH] [--frames N] [--model FILE]
#include "bench/frame/RawScene.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr,
                     "usage: bench_rawgl RESOURCES [--size WxH] [--frames N] [--model FILE]\n");
        return 2;
    }
    const std::string resources = argv[1];
    int width = 1280;
    int height = 720;
    long frames = 1;
    std::string model;
    for (int i = 2; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--size") == 0 &&
            std::sscanf(argv[i + 1], "%dx%d", &width, &height) == 2) {
            continue;
        }
        if (std::strcmp(argv[i], "--frames") == 0) {
            frames = std::strtol(argv[i + 1], nullptr, 10);
            continue;
        }
        if (std::strcmp(argv[i], "--model") == 0) {
            model = argv[i + 1];
            continue;
        }
        std::fprintf(stderr, "bench_rawgl: unknown option %s\n", argv[i]);
        return 2;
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
    scene->terminateDisplay();
    return 0;
}
