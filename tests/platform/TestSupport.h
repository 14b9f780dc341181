// SPDX-License-Identifier: MIT
// What the platform tests share: a log capture and a current OpenGL ES 2.0 context.
#ifndef QUILLMERE_TESTS_PLATFORM_TESTSUPPORT_H
#define QUILLMERE_TESTS_PLATFORM_TESTSUPPORT_H

#include "platform/CAEAGLLayer.h"
#include "platform/EAGLContext.h"
#include "support/LogCapture.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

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

// The frame's pixels with the top row first, as a screen shows them.
inline std::vector<std::uint8_t> topRowFirst(const CAEAGLFrame& frame) {
    std::vector<std::uint8_t> rows;
    for (int y = 0; y < frame.height; ++y)
        rows.insert(rows.end(), frame.row(y), frame.row(y) + frame.rowBytes());
    return rows;
}

#endif
