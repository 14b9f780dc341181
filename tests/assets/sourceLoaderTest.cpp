// SPDX-License-Identifier: MIT
#include "assets/sourceUtil.h"
#include "support/assetFixtures.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace {

using namespace quillmere::fixtures;

using SourcePtr = std::unique_ptr<demoSourceRec, decltype(&srcDestroySource)>;

// Owns the loaded source, so one that a test did not expect is freed as well.
SourcePtr loadSourceFile(const std::string& path) {
    return SourcePtr(srcLoadSource(path.c_str()), &srcDestroySource);
}

// The values of GL's shader type constants, which the loader puts in shaderType; a name that fits
// neither stage gives 0.
constexpr std::uint32_t kGLFragmentShader = 0x8B30;
constexpr std::uint32_t kGLVertexShader = 0x8B31;

TEST(SourceLoader, ReadsTheWholeFileAndANul) {
    ScratchDir dir;
    struct Case {
        const char* name;
        Bytes bytes;
    };
    Bytes thousand(1000);
    for (std::size_t i = 0; i < thousand.size(); ++i) {
        thousand[i] = static_cast<std::uint8_t>('a' + i % 26);
    }
    // Contents a text-mode or string-based read would change: line ends that might be translated,
    // a NUL that might end the text early, and bytes that are negative as signed char.
    const Case cases[] = {
        {"empty", {}},
        {"thousand bytes", thousand},
        {"CRLF line ends", Bytes{'a', '\r', '\n', 'b', '\r', '\n'}},
        {"NUL inside", Bytes{'x', 0, 'y'}},
        {"bytes above 127", Bytes{0xC3, 0xA9, 0xFF, '\n'}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SourcePtr source = loadSourceFile(dir.file("shader.vsh", c.bytes));
        ASSERT_NE(source, nullptr);
        // byteSize counts the added NUL, so the empty file gives 1 and the thousand bytes give
        // 1001. It is an ASSERT because the reads below rely on that length.
        ASSERT_EQ(source->byteSize, static_cast<std::int32_t>(c.bytes.size() + 1));
        // The length comes from the case, not from strlen, which would stop after the x in the row
        // with a NUL inside.
        EXPECT_EQ(Bytes(source->string, source->string + c.bytes.size()), c.bytes);
        EXPECT_EQ(source->string[c.bytes.size()], '\0');
    }
}

TEST(SourceLoader, TakesTheStageFromTheLastFourCharacters) {
    ScratchDir dir;
    struct Case {
        const char* name;
        std::uint32_t stage;
    };
    // The match is exact and case-sensitive, dot included: "reflectvsh" ends in "tvsh" and
    // "reflect.vsh.bak" in ".bak", so both give 0.
    const Case cases[] = {
        {"character.fsh", kGLFragmentShader},
        {"character.vsh", kGLVertexShader},
        {".vsh", kGLVertexShader},
        {"reflect.VSH", 0},
        {"reflect.vsh.bak", 0},
        {"reflect.fs", 0},
        {"vsh", 0},
        {"a", 0},
        {"reflectvsh", 0},
    };
    for (const Case& c : cases) {
        SourcePtr source = loadSourceFile(dir.file(c.name, Bytes{'v', 'o', 'i', 'd'}));
        // An unknown ending is no error: the text still loads, with stage 0.
        ASSERT_NE(source, nullptr) << c.name;
        EXPECT_EQ(source->shaderType, c.stage) << c.name;
        EXPECT_STREQ(source->string, "void") << c.name;
    }
}

TEST(SourceLoader, RefusesWhatCannotBeOpenedOrHeld) {
    EXPECT_EQ(srcLoadSource(nullptr), nullptr);
    EXPECT_EQ(loadSourceFile("/nonexistent/quillmere/character.vsh"), nullptr);
    srcDestroySource(nullptr);
    // Sparse files, so nothing is written: a length whose byteSize would not fit 32 signed
    // bits is refused before anything is allocated.
    ScratchDir dir;
    // 2^31 - 1 is the smallest length refused for its size, as the NUL makes it 2^31. The low 32
    // bits of 5 * 2^30 are 2^30, so a length cut to 32 bits would look acceptable.
    for (std::uintmax_t length :
         {std::uintmax_t{1} << 31, (std::uintmax_t{1} << 31) - 1, std::uintmax_t{5} << 30}) {
        std::string path = dir.file("huge.fsh", {});
        std::filesystem::resize_file(path, length);
        EXPECT_EQ(loadSourceFile(path), nullptr) << length;
    }
}

} // namespace
