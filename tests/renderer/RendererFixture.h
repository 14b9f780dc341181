// SPDX-License-Identifier: MIT
// A renderer initialised on the test context over a stand-in framebuffer, with the test scene's
// resources and the log captured.
#ifndef QUILLMERE_TESTS_RENDERER_FIXTURE_H
#define QUILLMERE_TESTS_RENDERER_FIXTURE_H

#include "RendererTestSupport.h"
#include "renderer/OpenGLRenderer.h"

#include <gtest/gtest.h>
#include <memory>
#include <optional>

namespace rendertest {

class RendererFixture : public ::testing::Test {
protected:
    void SetUp() override {
        useTestContext();
        framebuffer.emplace(100, 100);
    }

    void TearDown() override {
        renderer.reset();
        framebuffer.reset();
        resources.reset();
    }

    // Initialises a renderer (of class R) over the scene's resources minus `leaveOut`.
    template <typename R = OpenGLRenderer>
    R& initRenderer(const std::set<std::string>& leaveOut = {}) {
        if (!resources) {
            resources.emplace(leaveOut);
        }
        auto made = std::make_unique<R>();
        R& ref = *made;
        renderer = std::move(made);
        EXPECT_EQ(renderer->initWithDefaultFBO(framebuffer->name()), renderer.get());
        return ref;
    }

    // Pending GL errors, drained.
    static std::vector<GLenum> pendingErrors() {
        std::vector<GLenum> errors;
        for (GLenum error = glGetError(); error != GL_NO_ERROR; error = glGetError()) {
            errors.push_back(error);
        }
        return errors;
    }

    LogCapture log;
    std::optional<SceneResources> resources;
    std::optional<TestFramebuffer> framebuffer;
    std::unique_ptr<OpenGLRenderer> renderer;
};

} // namespace rendertest

#endif
