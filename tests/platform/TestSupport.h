// What the platform tests share: a log capture and a current OpenGL ES 2.0 context.
#ifndef QUILLMERE_TESTS_PLATFORM_TESTSUPPORT_H
#define QUILLMERE_TESTS_PLATFORM_TESTSUPPORT_H

#include "platform/EAGLContext.h"
#include "platform/NSLog.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

// Captures the log through a sink for the life of the object.
class LogCapture {
public:
    LogCapture() {
        previous_ = NSLogSetSink([this](std::string_view line) { lines.emplace_back(line); });
    }
    ~LogCapture() { NSLogSetSink(std::move(previous_)); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;
    std::vector<std::string> lines;

private:
    NSLogSink previous_;
};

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
