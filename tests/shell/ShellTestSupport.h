// SPDX-License-Identifier: MIT
// What the shell's tests share: a current OpenGL ES 2.0 context, the stand-in scene laid over
// the module's resources, and the log lines written meanwhile.
#ifndef QUILLMERE_TESTS_SHELL_SUPPORT_H
#define QUILLMERE_TESTS_SHELL_SUPPORT_H

#include "platform/EAGLContext.h"
#include "platform/NSBundle.h"
#include "support/LogCapture.h"
#include "support/SceneFixture.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace shelltest {

inline const char kAnchor = 0; // names the test program's own bundle, which holds the module

using testsupport::LogCapture;

// Points the bundle of this test program (which links the module's objects) at the module's
// real resource folder, with the stand-in character laid over it.
inline void useStandInScene() {
    static const std::filesystem::path folder = [] {
        std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                    ("quillmere-shell-scene-" + std::to_string(::getpid()));
        EXPECT_TRUE(fixture::writeScene(dir));
        NSBundle* bundle = NSBundle::bundleForClass(&kAnchor);
        bundle->setResourcePath(QUILLMERE_RESOURCE_DIR);
        bundle->removeOverridePaths();
        bundle->addOverridePath(dir.string());
        return dir;
    }();
    (void)folder;
}

inline void removeStandInScene() {
    std::filesystem::remove_all(std::filesystem::temp_directory_path() /
                                ("quillmere-shell-scene-" + std::to_string(::getpid())));
}

inline std::array<GLint, 4> viewport() {
    std::array<GLint, 4> v{};
    glGetIntegerv(GL_VIEWPORT, v.data());
    return v;
}

// How many of the names 1..limit are renderbuffers (names are handed out from 1 upward).
inline int liveRenderbuffers(GLuint limit = 256) {
    int count = 0;
    for (GLuint name = 1; name <= limit; ++name) {
        count += glIsRenderbuffer(name) ? 1 : 0;
    }
    return count;
}

} // namespace shelltest

#endif
