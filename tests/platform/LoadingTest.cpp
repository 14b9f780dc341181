// SPDX-License-Identifier: MIT
// What a process loads of the window system: nothing until a window opens.
#include "TestSupport.h"
#include "TestingInternal.h"
#include "platform/CAEAGLLayer.h"
#include "platform/EAGLContext.h"
#include "platform/UIWindow.h"

#include <gtest/gtest.h>
#include <link.h>
#include <string>
#include <string_view>

namespace {

namespace hooks = quillmere::platform::testing;

// Whether a loaded object's file name holds `library`.
bool isLoaded(std::string_view library) {
    struct Search {
        std::string_view library;
        bool found = false;
    } search{library};
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            auto* s = static_cast<Search*>(data);
            if (info->dlpi_name != nullptr &&
                std::string_view(info->dlpi_name).find(s->library) != std::string_view::npos)
                s->found = true;
            return 0;
        },
        &search);
    return search.found;
}

// Drawing and presenting offscreen, as the headless host does, loads neither SDL nor the window
// backend that links it.
TEST_F(GLContextTest, OffscreenDrawingLoadsNoWindowLibrary) {
    auto window = UIWindow::initOffscreen({16, 16});
    ASSERT_TRUE(window);
    GLuint renderbuffer = 0;
    glGenRenderbuffers(1, &renderbuffer);
    glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
    CAEAGLLayer layer;
    layer.setBounds(CGRectMake(0, 0, 16, 16));
    ASSERT_TRUE(context->renderbufferStorage(GL_RENDERBUFFER, &layer));
    ASSERT_TRUE(context->presentRenderbuffer(GL_RENDERBUFFER));
    EXPECT_EQ(layer.latestFrame().width, 16);
    glDeleteRenderbuffers(1, &renderbuffer);
    EXPECT_FALSE(isLoaded("libSDL2"));
    EXPECT_FALSE(isLoaded("libquillmere-platform-sdl"));
}

// Without a window backend no window opens: one log line says why, nothing of SDL is loaded,
// and the thread's context is current as before.
TEST_F(GLContextTest, NoWindowWithoutAWindowBackend) {
    struct Case {
        std::string file;
        std::string says;
    };
    const Case cases[] = {
        {"/nonexistent/libquillmere-platform-sdl.so",
         "/nonexistent/libquillmere-platform-sdl.so: cannot open"},
        {QUILLMERE_BUNDLE_PROBE, "is not a window backend"},
    };
    for (const Case& c : cases) {
        hooks::setWindowBackendFile(c.file);
        LogCapture log;
        EXPECT_FALSE(UIWindow::initOnScreen("Quillmere loading test", {16, 16}));
        hooks::setWindowBackendFile("");
        ASSERT_EQ(log.lines().size(), 1u) << c.file;
        EXPECT_NE(log.lines()[0].find(c.says), std::string::npos) << log.lines()[0];
        EXPECT_FALSE(isLoaded("libSDL2"));
        EXPECT_EQ(EAGLContext::currentContext(), context);
        EXPECT_NE(glGetString(GL_VERSION), nullptr);
    }
}

} // namespace
