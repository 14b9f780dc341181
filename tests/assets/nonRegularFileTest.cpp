// SPDX-License-Identifier: MIT
// What a user can name instead of a file: a FIFO (whose open() waits for a writer that never
// comes), a device that never ends, a directory. Every loader refuses them at once.
#include "assets/imageUtil.h"
#include "assets/modelUtil.h"
#include "assets/sourceUtil.h"
#include "support/assetFixtures.h"

#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>

namespace {

using namespace quillmere::fixtures;

TEST(Loaders, RefuseFifosDevicesAndDirectoriesWithoutWaiting) {
    ScratchDir dir;
    const std::string fifo = (dir.path() / "demon.model").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Loader {
        const char* name;
        bool (*loads)(const char* path);
    };
    const Loader loaders[] = {
        {"image",
         [](const char* path) {
             demoImageRec* image = imgLoadImage(path, 0);
             imgDestroyImage(image);
             return image != nullptr;
         }},
        {"model",
         [](const char* path) {
             demoModelRec* model = mdlLoadModel(path);
             mdlDestroyModel(model);
             return model != nullptr;
         }},
        {"source",
         [](const char* path) {
             demoSourceRec* source = srcLoadSource(path);
             srcDestroySource(source);
             return source != nullptr;
         }},
    };
    for (const Loader& loader : loaders) {
        for (const std::string& path : {fifo, std::string("/dev/zero"), dir.path().string()}) {
            EXPECT_FALSE(loader.loads(path.c_str())) << loader.name << " " << path;
        }
    }
}

} // namespace
