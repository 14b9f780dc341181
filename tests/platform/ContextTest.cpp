// SPDX-License-Identifier: MIT
#include "TestSupport.h"
#include "platform/CAEAGLLayer.h"
#include "platform/EAGLContext.h"

#include <GLES2/gl2ext.h>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Tests creating OpenGL ES contexts, making them current, giving a renderbuffer storage sized from
// a layer, and presenting that renderbuffer as a frame the layer can hand back. The usual path is
// a current context, a bound renderbuffer, bounds and scale on the layer, storage, attachment to
// the framebuffer, drawing, presenting, and then reading the latest frame. Other tests break one
// step of this path and expect a refusal that returns false. Many end by reading the GL error
// state, because GL keeps an error until it is asked for, so one check covers the calls before it.
GLint renderbufferParameter(GLenum name) {
    GLint value = -1;
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, name, &value);
    return value;
}

// Starts from -1 because a query that raises an error writes nothing, so a failed one cannot pass
// for a real 0.
GLint integer(GLenum name) {
    GLint value = -1;
    glGetIntegerv(name, &value);
    return value;
}

// An API that is not offered yields an empty pointer, which callers must test before use.
TEST(ContextCreationTest, OnlyOpenGLES2IsOffered) {
    EXPECT_FALSE(EAGLContext::initWithAPI(kEAGLRenderingAPIOpenGLES1));
    EXPECT_FALSE(EAGLContext::initWithAPI(3));
    EXPECT_FALSE(EAGLContext::initWithAPI(0));
    auto context = EAGLContext::initWithAPI(kEAGLRenderingAPIOpenGLES2);
    ASSERT_TRUE(context);
    EXPECT_EQ(context->API(), kEAGLRenderingAPIOpenGLES2);
}

TEST(ContextCreationTest, MakingCurrentClearingAndDestroyingWhileCurrent) {
    auto first = EAGLContext::initWithAPI(kEAGLRenderingAPIOpenGLES2);
    auto second = EAGLContext::initWithAPI(kEAGLRenderingAPIOpenGLES2);
    ASSERT_TRUE(first && second);
    // Creating a context does not make it current; that takes an explicit call.
    EXPECT_FALSE(EAGLContext::currentContext());

    ASSERT_TRUE(EAGLContext::setCurrentContext(first));
    EXPECT_EQ(EAGLContext::currentContext(), first);
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    ASSERT_NE(version, nullptr);
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    EXPECT_EQ(std::string(version).rfind("OpenGL ES ", 0), 0u) << version;

    // Objects belong to the context they were made in.
    GLuint texture = 0;
    glGenTextures(1, &texture);
    // Generating only reserves a name. The texture object comes into being at the first bind, and
    // glIsTexture is false before that.
    glBindTexture(GL_TEXTURE_2D, texture);
    EXPECT_TRUE(glIsTexture(texture));
    ASSERT_TRUE(EAGLContext::setCurrentContext(second));
    EXPECT_EQ(EAGLContext::currentContext(), second);
    // The two contexts share no objects, so the same number names nothing in the second one.
    EXPECT_FALSE(glIsTexture(texture));
    ASSERT_TRUE(EAGLContext::setCurrentContext(first));
    EXPECT_TRUE(glIsTexture(texture));

    ASSERT_TRUE(EAGLContext::setCurrentContext(nullptr));
    EXPECT_FALSE(EAGLContext::currentContext());

    ASSERT_TRUE(EAGLContext::setCurrentContext(second));
    // This is the test's only owning pointer. Being current must not keep the context alive, or
    // the reset would leave it in place.
    second.reset();
    EXPECT_FALSE(EAGLContext::currentContext()) << "a destroyed context is no longer current";
}

TEST_F(GLContextTest, ProcAddressGivesWorkingVertexArrayEntryPoints) {
    EXPECT_EQ(EAGLGetProcAddress(nullptr), nullptr);
    EXPECT_EQ(EAGLGetProcAddress(""), nullptr);
    // Core OpenGL ES 2.0 has no vertex arrays, so the extension's functions are fetched by name
    // and cast to their types. All four are checked before the first is called, since calling a
    // null pointer would crash the run.
    auto gen =
        reinterpret_cast<PFNGLGENVERTEXARRAYSOESPROC>(EAGLGetProcAddress("glGenVertexArraysOES"));
    auto bind =
        reinterpret_cast<PFNGLBINDVERTEXARRAYOESPROC>(EAGLGetProcAddress("glBindVertexArrayOES"));
    auto isArray =
        reinterpret_cast<PFNGLISVERTEXARRAYOESPROC>(EAGLGetProcAddress("glIsVertexArrayOES"));
    auto del = reinterpret_cast<PFNGLDELETEVERTEXARRAYSOESPROC>(
        EAGLGetProcAddress("glDeleteVertexArraysOES"));
    ASSERT_TRUE(gen && bind && isArray && del);
    GLuint vao = 0;
    gen(1, &vao);
    // As with textures, a vertex array name becomes an object only once it is bound, so this has
    // to come before the isArray check.
    bind(vao);
    EXPECT_NE(vao, 0u);
    EXPECT_TRUE(isArray(vao));
    bind(0);
    del(1, &vao);
    EXPECT_FALSE(isArray(vao));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// The largest texture side is the current context's, and a texture of that side is taken.
TEST_F(GLContextTest, MaxTextureSizeIsTheCurrentContexts) {
    GLint asked = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &asked);
    EXPECT_GE(asked, 64) << "GLES 2.0's least";
    EXPECT_EQ(EAGLMaxTextureSize(), asked);
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    // A single row keeps the memory small: at a limit of 16384 it takes 16384 * 4 bytes, or 64
    // KiB. The null data pointer reserves the storage without uploading anything.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, EAGLMaxTextureSize(), 1, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 nullptr);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, EAGLMaxTextureSize() + 1, 1, 0, GL_RGBA,
                 GL_UNSIGNED_BYTE, nullptr);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_INVALID_VALUE)) << "one more is refused";
    // Deleted while the context is still current, since the next step leaves no context for GL
    // calls to act on.
    glDeleteTextures(1, &texture);
    EAGLContext::setCurrentContext(nullptr);
    EXPECT_EQ(EAGLMaxTextureSize(), 0) << "no context is current";
}

// A name counts only as a whole word of GL_EXTENSIONS, the list's first and last included.
TEST_F(GLContextTest, ExtensionsAreFoundAsWholeWords) {
    const std::string list = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    // The space after the name matters. It proves that the name with its separator really occurs
    // in the list, so a plain substring search would accept that case below and give itself away.
    ASSERT_NE(list.find("GL_OES_vertex_array_object "), std::string::npos) << list;
    std::vector<std::string> names;
    std::istringstream words(list);
    for (std::string name; words >> name;)
        names.push_back(name);
    struct Case {
        const char* name;
        bool found;
    };
    // The pointers into the first and last names stay valid because the vector is not changed
    // after this point.
    const Case cases[] = {
        {"GL_OES_vertex_array_object", true},
        {names.front().c_str(), true},          // the list's first
        {names.back().c_str(), true},           // the list's last
        {"GL_OES_vertex_array", false},         // the start of a name
        {"OES_vertex_array_object", false},     // the end of a name
        {"GL_OES_vertex_array_object ", false}, // a name and its separator
        {"GL_QUILLMERE_unheard_of", false},
        {"", false},
        {nullptr, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EAGLHasExtension(c.name), c.found) << (c.name ? c.name : "(null)");
    EAGLContext::setCurrentContext(nullptr);
    EXPECT_FALSE(EAGLHasExtension("GL_OES_vertex_array_object")) << "no context is current";
}

// A framebuffer with one colour renderbuffer, as a drawable's presenter makes it.
class LayerStorageTest : public GLContextTest {
protected:
    // The base class goes first because the GL calls need its context. Both objects are left
    // bound, and the tests count on that when they ask for storage or query the renderbuffer.
    void SetUp() override {
        GLContextTest::SetUp();
        glGenFramebuffers(1, &framebuffer);
        glGenRenderbuffers(1, &renderbuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
    }
    // The names belong to the fixture's context, so they are deleted before the base class cleans
    // up. A test that makes another context current must switch back before it ends.
    void TearDown() override {
        glDeleteFramebuffers(1, &framebuffer);
        glDeleteRenderbuffers(1, &renderbuffer);
        GLContextTest::TearDown();
    }
    // Gives the bound renderbuffer storage from the layer and attaches it to the framebuffer. The
    // attachment is made even when storage fails, so that a test can then see the framebuffer as
    // incomplete. The result is that of the storage call alone.
    bool storeAndAttach() {
        bool stored = context->renderbufferStorage(GL_RENDERBUFFER, &layer);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                                  renderbuffer);
        return stored;
    }
    CAEAGLLayer layer;
    GLuint framebuffer = 0;
    GLuint renderbuffer = 0;
};

TEST_F(LayerStorageTest, StorageHasTheBackingSizeOfBoundsTimesScale) {
    struct Case {
        CGFloat width, height, scale;
        GLint pixelsWide, pixelsHigh;
    };
    // The pixel size is bounds times scale, rounded to the nearest whole number: 320 * 1.5 is 480,
    // while 10.4 gives 10 and 10.6 gives 11.
    const Case cases[] = {
        {10, 7, 1, 10, 7},       {100, 50, 2, 200, 100}, {320, 480, 1.5, 480, 720},
        {10.4, 10.6, 1, 10, 11}, {1, 1, 1, 1, 1},
    };
    for (const Case& c : cases) {
        layer.setBounds(CGRectMake(0, 0, c.width, c.height));
        layer.setContentsScale(c.scale);
        EXPECT_TRUE(storeAndAttach()) << c.width << "x" << c.height << " @" << c.scale;
        EXPECT_EQ(renderbufferParameter(GL_RENDERBUFFER_WIDTH), c.pixelsWide);
        EXPECT_EQ(renderbufferParameter(GL_RENDERBUFFER_HEIGHT), c.pixelsHigh);
        EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER),
                  static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(LayerStorageTest, ColourFormatFollowsTheDrawableProperties) {
    layer.setBounds(CGRectMake(0, 0, 4, 4));
    EXPECT_FALSE(layer.retainedBacking());
    EXPECT_EQ(layer.colorFormat(), kEAGLColorFormatRGBA8);
    layer.setDrawableProperties({{kEAGLDrawablePropertyRetainedBacking, false},
                                 {kEAGLDrawablePropertyColorFormat, kEAGLColorFormatRGBA8}});
    ASSERT_TRUE(storeAndAttach());
    EXPECT_EQ(renderbufferParameter(GL_RENDERBUFFER_INTERNAL_FORMAT), GL_RGBA8_OES);
    EXPECT_EQ(renderbufferParameter(GL_RENDERBUFFER_ALPHA_SIZE), 8);

    // Changed properties reach the renderbuffer only through the next storage call, hence the
    // second storeAndAttach.
    layer.setDrawableProperties({{kEAGLDrawablePropertyRetainedBacking, true},
                                 {kEAGLDrawablePropertyColorFormat, kEAGLColorFormatRGB565}});
    EXPECT_TRUE(layer.retainedBacking());
    ASSERT_TRUE(storeAndAttach());
    EXPECT_EQ(renderbufferParameter(GL_RENDERBUFFER_INTERNAL_FORMAT), GL_RGB565);
}

TEST_F(LayerStorageTest, ZeroSideLeavesNoStorageAndAnIncompleteFramebuffer) {
    // Starts from a complete framebuffer, so that the empty sizes below have to take existing
    // storage away and not merely fail to add any.
    layer.setBounds(CGRectMake(0, 0, 16, 16));
    ASSERT_TRUE(storeAndAttach());
    ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER),
              static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
    // Besides plain zeros, the list has a negative width and a width of 0.2, which rounds to 0
    // pixels.
    const CGRect empty[] = {CGRectMake(0, 0, 0, 16), CGRectMake(0, 0, 16, 0),
                            CGRectMake(0, 0, 0, 0), CGRectMake(0, 0, -4, 16),
                            CGRectMake(0, 0, 0.2, 16)};
    for (const CGRect& bounds : empty) {
        layer.setBounds(bounds);
        EXPECT_FALSE(storeAndAttach());
        // The product is 0 as soon as either side is, so the check does not depend on which side
        // was empty.
        EXPECT_EQ(renderbufferParameter(GL_RENDERBUFFER_WIDTH) *
                      renderbufferParameter(GL_RENDERBUFFER_HEIGHT),
                  0);
        EXPECT_NE(glCheckFramebufferStatus(GL_FRAMEBUFFER),
                  static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
    }
    layer.setBounds(CGRectMake(0, 0, 16, 16));
    // A scale of 0 turns good bounds into 16 * 0 = 0 pixels and must be refused in the same way.
    layer.setContentsScale(0);
    EXPECT_FALSE(storeAndAttach());
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(LayerStorageTest, StorageRefusesWhatItCannotServe) {
    layer.setBounds(CGRectMake(0, 0, 8, 8));
    EXPECT_FALSE(context->renderbufferStorage(GL_FRAMEBUFFER, &layer));
    EXPECT_FALSE(context->renderbufferStorage(GL_RENDERBUFFER, nullptr));
    // With no renderbuffer bound there is nothing to give storage to, so the call must fail
    // without leaving a GL error, which the last line of the test confirms.
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    EXPECT_FALSE(context->renderbufferStorage(GL_RENDERBUFFER, &layer));
    glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
    {
        // The block limits the capture to this one refusal, which must log exactly one line.
        LogCapture log;
        // Ten million pixels is far beyond what GL implementations commonly offer; 16384 is a
        // typical limit.
        layer.setBounds(CGRectMake(0, 0, 1e7, 8));
        EXPECT_FALSE(context->renderbufferStorage(GL_RENDERBUFFER, &layer));
        ASSERT_EQ(log.lines().size(), 1u);
        EXPECT_NE(log.lines()[0].find("exceeds the largest renderbuffer"), std::string::npos);
    }
    // This context is made but never made current. Storage and presenting act on the current
    // context's bindings, so it has to refuse both, even though a suitable renderbuffer is bound
    // in the fixture's context.
    auto other = EAGLContext::initWithAPI(kEAGLRenderingAPIOpenGLES2);
    ASSERT_TRUE(other);
    layer.setBounds(CGRectMake(0, 0, 8, 8));
    EXPECT_FALSE(other->renderbufferStorage(GL_RENDERBUFFER, &layer)) << "needs to be current";
    EXPECT_FALSE(other->presentRenderbuffer(GL_RENDERBUFFER));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(LayerStorageTest, PresentReadsTheRenderbufferIntoTheLatestFrameBottomRowFirst) {
    layer.setBounds(CGRectMake(0, 0, 5, 5)); // an odd height has a middle row
    ASSERT_TRUE(storeAndAttach());
    EXPECT_EQ(layer.latestFrame().number, 0u);
    glViewport(0, 0, 5, 5);
    // These values become bytes by scaling with 255: 0.4 gives 102, and 0.5 gives 127.5, which is
    // expected as 128.
    glClearColor(0.5f, 0.4f, 0.5f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    // The bottom row (GL's row 0) in pure green.
    glEnable(GL_SCISSOR_TEST);
    // The scissor box confines the next clear to row 0, and a viewport would not do that. It is
    // switched off afterwards so that the later red clear covers the whole surface.
    glScissor(0, 0, 5, 1);
    glClearColor(0, 1, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    // A row is 5 * 4 = 20 bytes, which an alignment of 8 would pad to 24. The frame must still
    // come out tightly packed, with the caller's setting restored.
    glPixelStorei(GL_PACK_ALIGNMENT, 8);
    // OpenGL ES 3 pack state of the caller's does not reach the read either.
    constexpr GLenum kPackRowLength = 0x0D02;
    // The row length setting exists from OpenGL ES 3 on, and setting it on an ES 2 context would
    // itself raise an error. A length of 9 would place the rows 9 pixels apart instead of 5.
    const bool es3 = std::string(reinterpret_cast<const char*>(glGetString(GL_VERSION)))
                         .rfind("OpenGL ES 3", 0) == 0;
    if (es3)
        glPixelStorei(kPackRowLength, 9);

    // A pending error of the caller's is neither raised by presenting nor taken away.
    glEnable(0xFFFF);
    ASSERT_TRUE(context->presentRenderbuffer(GL_RENDERBUFFER));
    // The first read returns the error raised before presenting and the second finds none, so
    // presenting neither swallowed the caller's error nor added its own.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_INVALID_ENUM));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    // Reading pixels back may need other bindings, so the caller's framebuffer and renderbuffer
    // must be in place again afterwards.
    EXPECT_EQ(integer(GL_FRAMEBUFFER_BINDING), static_cast<GLint>(framebuffer));
    EXPECT_EQ(integer(GL_RENDERBUFFER_BINDING), static_cast<GLint>(renderbuffer));
    EXPECT_EQ(integer(GL_PACK_ALIGNMENT), 8);
    if (es3) {
        EXPECT_EQ(integer(kPackRowLength), 9);
    }

    const CAEAGLFrame& frame = layer.latestFrame();
    EXPECT_EQ(frame.number, 1u);
    EXPECT_EQ(layer.presentedFrameCount(), 1u);
    ASSERT_EQ(frame.width, 5);
    ASSERT_EQ(frame.height, 5);
    ASSERT_EQ(frame.rgbaBottomUp.size(), 5u * 5u * 4u);
    ASSERT_EQ(frame.rowBytes(), 20u);
    // Byte 1 is the green value of the first stored pixel, so 255 here means the green bottom row
    // comes first.
    EXPECT_EQ(frame.rgbaBottomUp[1], 255) << "the stored rows start with the bottom one";
    // Stored order and counted order run in opposite directions: row y starts at byte (4 - y) *
    // 20, so row 4 is at the start and row 0 at byte 80.
    EXPECT_EQ(frame.row(4), frame.rgbaBottomUp.data()) << "rows are counted from the top";
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x) {
            const std::uint8_t* p = frame.pixel(x, y);
            // Only the last row counted from the top is green. A frame that was upside down, or
            // had its middle row mishandled, would fail at a particular x and y.
            if (y == 4)
                EXPECT_TRUE(p[0] == 0 && p[1] == 255 && p[2] == 0 && p[3] == 255) << x;
            else
                EXPECT_TRUE(p[0] == 128 && p[1] == 102 && p[2] == 128 && p[3] == 255)
                    << x << "," << y << ": " << int(p[0]) << " " << int(p[1]) << " " << int(p[2]);
        }

    glClearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    ASSERT_TRUE(context->presentRenderbuffer(GL_RENDERBUFFER));
    EXPECT_EQ(layer.latestFrame().number, 2u);
    EXPECT_EQ(layer.latestFrame().pixel(0, 0)[0], 255);
    EXPECT_EQ(layer.latestFrame().pixel(0, 0)[1], 0);
}

// A layer that keeps no frames presents without reading back: frames are counted, carry no
// pixels, and a renderbuffer without storage still cannot be presented.
TEST_F(LayerStorageTest, LayerThatKeepsNoFramesCountsThemWithoutPixels) {
    EXPECT_TRUE(layer.keepsFrames()) << "a layer keeps frames unless told otherwise";
    layer.setBounds(CGRectMake(0, 0, 8, 8));
    ASSERT_TRUE(storeAndAttach());
    glClearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    ASSERT_TRUE(context->presentRenderbuffer(GL_RENDERBUFFER));
    // The first frame does carry pixels, so the next one would show it if old pixels were left
    // behind.
    ASSERT_EQ(layer.latestFrame().width, 8);

    layer.setKeepsFrames(false);
    ASSERT_TRUE(context->presentRenderbuffer(GL_RENDERBUFFER));
    // The count goes on from the first frame; leaving out the pixels does not restart it.
    EXPECT_EQ(layer.latestFrame().number, 2u);
    EXPECT_EQ(layer.latestFrame().width, 0);
    EXPECT_EQ(layer.latestFrame().height, 0);
    EXPECT_TRUE(layer.latestFrame().rgbaBottomUp.empty()) << "no stale image passes for it";
    EXPECT_EQ(integer(GL_RENDERBUFFER_BINDING), static_cast<GLint>(renderbuffer));

    // A zero width takes the renderbuffer's storage away. Presenting must then fail even though no
    // pixels would be read, and the failed attempt must not count as a frame.
    layer.setBounds(CGRectMake(0, 0, 0, 8));
    EXPECT_FALSE(storeAndAttach());
    EXPECT_FALSE(context->presentRenderbuffer(GL_RENDERBUFFER));
    EXPECT_EQ(layer.presentedFrameCount(), 2u);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(LayerStorageTest, PresentNeedsARenderbufferWithALayersStorage) {
    EXPECT_FALSE(context->presentRenderbuffer(GL_RENDERBUFFER)) << "no storage given yet";
    layer.setBounds(CGRectMake(0, 0, 4, 4));
    ASSERT_TRUE(storeAndAttach());
    EXPECT_FALSE(context->presentRenderbuffer(GL_FRAMEBUFFER));
    // This renderbuffer gets its storage straight from GL and not from a layer, so there is no
    // layer to receive a frame and presenting is refused.
    GLuint plain = 0;
    glGenRenderbuffers(1, &plain);
    glBindRenderbuffer(GL_RENDERBUFFER, plain);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA4, 4, 4);
    EXPECT_FALSE(context->presentRenderbuffer(GL_RENDERBUFFER));
    glDeleteRenderbuffers(1, &plain);
    // Deleting a bound renderbuffer resets the binding to 0, so the fixture's own has to be bound
    // again. It still presents, which shows that the link to a layer is kept per renderbuffer.
    glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
    EXPECT_TRUE(context->presentRenderbuffer(GL_RENDERBUFFER));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(LayerStorageTest, LayerAndContextMayGoInEitherOrder) {
    auto layerFirst = std::make_unique<CAEAGLLayer>();
    layerFirst->setBounds(CGRectMake(0, 0, 4, 4));
    ASSERT_TRUE(context->renderbufferStorage(GL_RENDERBUFFER, layerFirst.get()));
    // The context still has a renderbuffer with storage from this layer. Destroying the layer must
    // cut that link, or presenting would write to freed memory.
    layerFirst.reset();
    EXPECT_FALSE(context->presentRenderbuffer(GL_RENDERBUFFER)) << "its layer is gone";

    auto other = EAGLContext::initWithAPI(kEAGLRenderingAPIOpenGLES2);
    ASSERT_TRUE(EAGLContext::setCurrentContext(other));
    GLuint name = 0;
    glGenRenderbuffers(1, &name);
    glBindRenderbuffer(GL_RENDERBUFFER, name);
    auto outlives = std::make_unique<CAEAGLLayer>();
    outlives->setBounds(CGRectMake(0, 0, 4, 4));
    ASSERT_TRUE(other->renderbufferStorage(GL_RENDERBUFFER, outlives.get()));
    // Now the context goes first, while it is current and the layer still lives. The renderbuffer
    // made in it is not deleted separately, as it ends with its context.
    other.reset();
    outlives.reset(); // must not reach the destroyed context
    // TearDown deletes the fixture's objects by name, and those names mean something only in this
    // context.
    ASSERT_TRUE(EAGLContext::setCurrentContext(context));
}

// Mesa can be told to offer exactly OpenGL ES 2.0; storage and present work there too.
TEST(TrueES2ContextTest, StorageAndPresentOnAnES2Implementation) {
    // The variable is set just around the creation of the context, so that contexts made later in
    // the same process are not held to 2.0.
    setenv("MESA_GLES_VERSION_OVERRIDE", "2.0", 1);
    auto context = EAGLContext::initWithAPI(kEAGLRenderingAPIOpenGLES2);
    unsetenv("MESA_GLES_VERSION_OVERRIDE");
    ASSERT_TRUE(context);
    ASSERT_TRUE(EAGLContext::setCurrentContext(context));
    std::string version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    // A driver other than Mesa ignores the variable, in which case the test is skipped, since it
    // would prove nothing about ES 2.
    if (version.rfind("OpenGL ES 2.0", 0) != 0)
        GTEST_SKIP() << "the override did not take: " << version;
    CAEAGLLayer layer;
    layer.setBounds(CGRectMake(0, 0, 3, 2));
    GLuint framebuffer = 0;
    GLuint renderbuffer = 0;
    glGenFramebuffers(1, &framebuffer);
    glGenRenderbuffers(1, &renderbuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
    ASSERT_TRUE(context->renderbufferStorage(GL_RENDERBUFFER, &layer));
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, renderbuffer);
    ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER),
              static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    ASSERT_TRUE(context->presentRenderbuffer(GL_RENDERBUFFER));
    // The surface was cleared to blue, and byte 2 of a pixel is its blue value.
    EXPECT_EQ(layer.latestFrame().pixel(0, 0)[2], 255);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    // Deleted while their context is current, before it is released below.
    glDeleteFramebuffers(1, &framebuffer);
    glDeleteRenderbuffers(1, &renderbuffer);
    EAGLContext::setCurrentContext(nullptr);
}

} // namespace
