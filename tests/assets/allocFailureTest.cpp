// SPDX-License-Identifier: MIT
// Every allocation of a load can fail: for each n, the n-th allocation made while a loader runs
// (its own and its decoders') is made to fail, and the load must give NULL, or the very result
// it gives otherwise (a failed shrink is no failure), and leave nothing allocated. malloc, calloc
// and realloc are interposed in this executable alone, forwarding to the next definition (libc's,
// or the sanitizer's), so the loaders need no hook of their own.
#include "assets/imageUtil.h"
#include "assets/modelUtil.h"
#include "assets/sourceUtil.h"
#include "support/assetFixtures.h"
#include "support/memFile.h"
#include "tools/modelwriter/modelWriter.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <dlfcn.h>
#include <functional>
#include <gtest/gtest.h>
#include <spng.h>
#include <string>
#include <turbojpeg.h>

// The interposed functions run before the sanitizer has mapped its shadow memory, so neither
// they nor what they call may be instrumented.
#define QUILLMERE_UNINSTRUMENTED __attribute__((no_sanitize("address", "undefined")))

namespace {

using Malloc = void* (*)(std::size_t);
using Calloc = void* (*)(std::size_t, std::size_t);
using Realloc = void* (*)(void*, std::size_t);
using Free = void (*)(void*);

Malloc nextMalloc;
Calloc nextCalloc;
Realloc nextRealloc;
Free nextFree;

// Until this executable's own constructors run, allocations come from here, never freed: the
// sanitizer's runtime allocates while it sets itself up, before its malloc may be called, and
// dlsym may allocate while the next functions are looked up.
alignas(16) char bootstrap[1 << 20];
std::size_t bootstrapUsed = 0;
bool ready = false;
bool resolving = false;

__attribute__((constructor)) void becomeReady() {
    ready = true;
}

QUILLMERE_UNINSTRUMENTED void* fromBootstrap(std::size_t size) {
    void* p = bootstrap + bootstrapUsed;
    bootstrapUsed += (size + 15) & ~std::size_t{15};
    return bootstrapUsed <= sizeof bootstrap ? p : nullptr;
}
QUILLMERE_UNINSTRUMENTED bool inBootstrap(const void* p) {
    return p >= bootstrap && p < bootstrap + sizeof bootstrap;
}

QUILLMERE_UNINSTRUMENTED void resolve() {
    if (nextMalloc != nullptr) {
        return;
    }
    resolving = true;
    nextMalloc = reinterpret_cast<Malloc>(dlsym(RTLD_NEXT, "malloc"));
    nextCalloc = reinterpret_cast<Calloc>(dlsym(RTLD_NEXT, "calloc"));
    nextRealloc = reinterpret_cast<Realloc>(dlsym(RTLD_NEXT, "realloc"));
    nextFree = reinterpret_cast<Free>(dlsym(RTLD_NEXT, "free"));
    resolving = false;
}

// The counting window: allocations are numbered from 1, the one numbered failAt fails, and
// every block handed out is remembered until it is freed.
struct Window {
    bool open = false;
    long calls = 0;
    long failAt = 0;
    bool failed = false;
    void* live[4096];
    std::size_t liveCount = 0;
} window;

QUILLMERE_UNINSTRUMENTED bool failThisOne() {
    if (!window.open) {
        return false;
    }
    ++window.calls;
    window.failed = window.failed || window.calls == window.failAt;
    return window.calls == window.failAt;
}
QUILLMERE_UNINSTRUMENTED void remember(void* p) {
    if (window.open && p != nullptr && window.liveCount < std::size(window.live)) {
        window.live[window.liveCount++] = p;
    }
}
QUILLMERE_UNINSTRUMENTED void forget(void* p) {
    for (std::size_t i = 0; window.open && i < window.liveCount; ++i) {
        if (window.live[i] == p) {
            window.live[i] = window.live[--window.liveCount];
            return;
        }
    }
}

} // namespace

extern "C" {

QUILLMERE_UNINSTRUMENTED void* malloc(std::size_t size) {
    if (!ready || resolving) {
        return fromBootstrap(size);
    }
    resolve();
    void* p = failThisOne() ? nullptr : nextMalloc(size);
    remember(p);
    return p;
}

QUILLMERE_UNINSTRUMENTED void* calloc(std::size_t count, std::size_t size) {
    if (!ready || resolving) {
        return fromBootstrap(count * size); // static storage: already zero
    }
    resolve();
    void* p = failThisOne() ? nullptr : nextCalloc(count, size);
    remember(p);
    return p;
}

QUILLMERE_UNINSTRUMENTED void* realloc(void* old, std::size_t size) {
    if (!ready || resolving || inBootstrap(old)) {
        void* p = malloc(size);
        if (p != nullptr && old != nullptr) {
            auto* from = static_cast<char*>(old);
            auto* to = static_cast<char*>(p);
            std::size_t n = std::min<std::size_t>(size, bootstrap + sizeof bootstrap - from);
            for (std::size_t i = 0; i < n; ++i) {
                to[i] = from[i];
            }
        }
        return p;
    }
    resolve();
    if (failThisOne()) {
        return nullptr; // the old block stays as it was
    }
    void* p = nextRealloc(old, size);
    if (p != nullptr) {
        forget(old);
        remember(p);
    }
    return p;
}

QUILLMERE_UNINSTRUMENTED void free(void* p) {
    if (p == nullptr || inBootstrap(p)) {
        return;
    }
    resolve();
    forget(p);
    nextFree(p);
}

} // extern "C"

namespace {

using namespace quillmere::fixtures;

// FNV-1a over bytes, to tell a result apart without keeping it.
std::uint64_t hashBytes(std::uint64_t h, const void* data, std::size_t size) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    for (std::size_t i = 0; i < size; ++i) {
        h = (h ^ p[i]) * 0x100000001B3ull;
    }
    return h;
}
constexpr std::uint64_t kFnvStart = 0xCBF29CE484222325ull;

// A load and its release, as a digest of what it gave (0 for NULL). Allocates nothing itself.
using Load = std::function<std::uint64_t()>;

struct Outcome {
    std::uint64_t digest;
    long calls;
    bool failed;
    std::size_t leaked;
};

Outcome runWithFailure(const Load& load, long failAt) {
    window.calls = 0;
    window.failAt = failAt;
    window.failed = false;
    window.liveCount = 0;
    window.open = true;
    std::uint64_t digest = load();
    window.open = false;
    return {digest, window.calls, window.failed, window.liveCount};
}

void expectEveryFailureHandled(const char* name, const Load& load) {
    SCOPED_TRACE(name);
    Outcome normal = runWithFailure(load, 0);
    ASSERT_NE(normal.digest, 0u) << "loads when nothing fails";
    ASSERT_EQ(normal.leaked, 0u);
    ASSERT_GT(normal.calls, 0);
    for (long n = 1; n <= normal.calls; ++n) {
        Outcome o = runWithFailure(load, n);
        EXPECT_TRUE(o.failed) << "allocation " << n << " was not made";
        EXPECT_TRUE(o.digest == 0 || o.digest == normal.digest) << "allocation " << n;
        EXPECT_EQ(o.leaked, 0u) << "allocation " << n;
    }
}

Load imageLoad(const char* path) {
    return [path] {
        demoImageRec* image = imgLoadImage(path, 1);
        if (image == nullptr) {
            return std::uint64_t{0};
        }
        std::uint64_t h = hashBytes(kFnvStart, image->data, static_cast<std::size_t>(image->size));
        imgDestroyImage(image);
        return h | 1;
    };
}

Bytes rgbPixels(int width, int height) {
    Bytes rgb;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t c[3];
            patternRGB(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), c);
            rgb.insert(rgb.end(), c, c + 3);
        }
    }
    return rgb;
}

TEST(LoaderAllocationFailures, EveryImageAllocationCanFail) {
    PngImage rgba{7, 5, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 8, false, Bytes(7 * 5 * 4, 0x5A), {}, {}};
    PngImage interlaced{9, 9, SPNG_COLOR_TYPE_TRUECOLOR, 8, true, rgbPixels(9, 9), {}, {}};
    JpegOptions arithmetic{12, 9, 3, rgbPixels(12, 9), true, true};
    struct Case {
        const char* name;
        Bytes bytes;
    };
    const Case cases[] = {
        {"PNG", encodePng(rgba)},
        {"interlaced PNG", encodePng(interlaced)},
        {"baseline JPEG", encodeJpeg(rgbPixels(12, 9), 12, 9, TJPF_RGB, TJSAMP_420, 90)},
        {"arithmetic progressive JPEG", encodeJpegWith(arithmetic)},
    };
    MemFile file;
    for (const Case& c : cases) {
        expectEveryFailureHandled(c.name, imageLoad(file.set(c.bytes)));
    }
}

std::uint64_t modelDigest(demoModelRec* model) {
    if (model == nullptr) {
        return 0;
    }
    std::uint64_t h = kFnvStart;
    h = hashBytes(h, model->elements, static_cast<std::size_t>(model->elementArraySize));
    h = hashBytes(h, model->positions, static_cast<std::size_t>(model->positionArraySize));
    h = hashBytes(h, model->texcoords, static_cast<std::size_t>(model->texcoordArraySize));
    h = hashBytes(h, model->normals, static_cast<std::size_t>(model->normalArraySize));
    mdlDestroyModel(model);
    return h | 1;
}

TEST(LoaderAllocationFailures, EveryModelAndSourceAllocationCanFail) {
    MemFile shortIndices, longIndices;
    OwnedModel grid16 = gridModel(20, 0x1403);
    OwnedModel grid32 = gridModel(3000, 0x1405); // narrowed, then shrunk
    const char* path16 = shortIndices.set(quillmere::encodeModel(grid16.record()).bytes);
    const char* path32 = longIndices.set(quillmere::encodeModel(grid32.record()).bytes);
    expectEveryFailureHandled("16-bit indices",
                              [path16] { return modelDigest(mdlLoadModel(path16)); });
    expectEveryFailureHandled("32-bit indices",
                              [path32] { return modelDigest(mdlLoadModel(path32)); });
    expectEveryFailureHandled("quad", [] { return modelDigest(mdlLoadQuadModel()); });

    MemFile sourceFile;
    const std::string text = "void main() { gl_FragColor = vec4(1.0); }\n";
    const char* sourcePath = sourceFile.set(Bytes(text.begin(), text.end()));
    expectEveryFailureHandled("shader source", [sourcePath] {
        demoSourceRec* source = srcLoadSource(sourcePath);
        if (source == nullptr) {
            return std::uint64_t{0};
        }
        std::uint64_t h =
            hashBytes(kFnvStart, source->string, static_cast<std::size_t>(source->byteSize));
        srcDestroySource(source);
        return h | 1;
    });
}

} // namespace
