// What the platform tests share: a log capture and a current OpenGL ES 2.0 context.
#ifndef QUILLMERE_TESTS_PLATFORM_TESTSUPPORT_H
#define QUILLMERE_TESTS_PLATFORM_TESTSUPPORT_H

#include "platform/EAGLContext.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>
#include <memory>

using testsupport::LogCapture;

// A surfaceless context, current for the test.
class GLContextTest : public testing::Test {
protected:
    void SetUp() override {
        context = EAGLContext::initWithAPI(kEAGLRenderingAPIOpenGLES2);
        ASSERT_TRUE(context);
        ASSERT_TRUE(EAGLContext::setCurrentContext(context));
    }
    void TearDown() override { EAGLContext::setCurrentContext(nullptr); }
    std::shared_ptr<EAGLContext> context;
};

#endif
