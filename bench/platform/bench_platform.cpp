// SPDX-License-Identifier: MIT
// Times an offscreen present (the frame a host records) side by side with a bare glReadPixels of
// the same renderbuffer, the least any read-back can cost, in the same run: ten repetitions,
// interleaved at random, and the ratio of the two at each size with its spread.
#include "bench/common/Repetitions.h"
#include "platform/CAEAGLLayer.h"
#include "platform/EAGLContext.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <vector>

namespace {

// A current context and a framebuffer whose colour renderbuffer has a layer's storage.
struct Drawable {
    explicit Drawable(int width, int height) {
        context = EAGLContext::initWithAPI(kEAGLRenderingAPIOpenGLES2);
        EAGLContext::setCurrentContext(context);
        layer.setBounds(CGRectMake(0, 0, width, height));
        glGenFramebuffers(1, &framebuffer);
        glGenRenderbuffers(1, &renderbuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
        context->renderbufferStorage(GL_RENDERBUFFER, &layer);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                                  renderbuffer);
        glViewport(0, 0, width, height);
        glClearColor(0.5f, 0.4f, 0.5f, 1);
    }
    ~Drawable() {
        glDeleteFramebuffers(1, &framebuffer);
        glDeleteRenderbuffers(1, &renderbuffer);
        EAGLContext::setCurrentContext(nullptr);
    }
    std::shared_ptr<EAGLContext> context;
    CAEAGLLayer layer;
    GLuint framebuffer = 0;
    GLuint renderbuffer = 0;
};

void BM_PresentOffscreen(benchmark::State& state) {
    const auto width = static_cast<int>(state.range(0));
    const auto height = static_cast<int>(state.range(1));
    Drawable drawable(width, height);
    for (auto _ : state) {
        glClear(GL_COLOR_BUFFER_BIT);
        drawable.context->presentRenderbuffer(GL_RENDERBUFFER);
        benchmark::DoNotOptimize(drawable.layer.latestFrame().rgbaBottomUp.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * width * height * 4);
}

// The anchor: the same clear and one glReadPixels into a kept buffer, bottom row first.
void BM_BareReadPixels(benchmark::State& state) {
    const auto width = static_cast<int>(state.range(0));
    const auto height = static_cast<int>(state.range(1));
    Drawable drawable(width, height);
    std::vector<unsigned char> pixels(static_cast<size_t>(width) * height * 4);
    for (auto _ : state) {
        glClear(GL_COLOR_BUFFER_BIT);
        glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        benchmark::DoNotOptimize(pixels.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * width * height * 4);
}

BENCHMARK(BM_PresentOffscreen)
    ->Args({640, 480})
    ->Args({1920, 1080})
    ->Args({3840, 2160})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareReadPixels)
    ->Args({640, 480})
    ->Args({1920, 1080})
    ->Args({3840, 2160})
    ->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    bench::RepetitionReporter reporter(bench::RepetitionReporter::Clock::Real);
    if (!bench::runRepeated(argc, argv, 10, reporter)) {
        return 1;
    }
    std::printf("\npresent / bare glReadPixels, median (quartiles, extremes) over the "
                "repetitions:\n");
    for (const char* size : {"640/480", "1920/1080", "3840/2160"}) {
        const bench::Spread ratio = reporter.ratio(std::string("BM_PresentOffscreen/") + size,
                                                   std::string("BM_BareReadPixels/") + size);
        if (ratio.count > 0) {
            std::printf("  %-10s %s\n", size, bench::describe(ratio).c_str());
        }
    }
    return 0;
}
