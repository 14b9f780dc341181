// SPDX-License-Identifier: MIT
// The words a conversion is told in: the host reads them from what `quillmere-model convert`
// prints, the page takes them from the converter itself, and both say the same line. And the
// sides the converter fits textures to, which the page resizes dropped images to as well.
#include "tools/quillmere-model/conversionReport.h"

#include "tests/support/ProgramRun.h"
#include "tests/tools/meshFixtures.h"
#include "tools/quillmere-model/modelConvert.h"
#include "tools/quillmere-model/textureFit.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using namespace quillmere;
namespace fs = std::filesystem;
using tools::ConvertResult;

TEST(ConversionReport, ReadsTheToolsSummaryNotesAndWarningsButNotItsProgress) {
    const ConvertResult ok = tools::resultFromToolOutput(
        0,
        "wrote /f/x.model: 24 vertices, 12 triangles, 584 bytes\n"
        "texture: /f/x.png (8 x 8) from a.png, the diffuse texture of material 'skin'\n"
        "dropped: vertex colours\n",
        "reading: 50%\nquillmere-model: warning: texture coordinates run outside 0 to 1\n");
    EXPECT_TRUE(ok.ok);
    EXPECT_EQ(ok.message, "wrote /f/x.model: 24 vertices, 12 triangles, 584 bytes");
    EXPECT_EQ(ok.notes, (std::vector<std::string>{
                            "texture: /f/x.png (8 x 8) from a.png, the diffuse texture of "
                            "material 'skin'",
                            "dropped: vertex colours"}));
    EXPECT_EQ(ok.warnings, std::vector<std::string>{"texture coordinates run outside 0 to 1"});
    EXPECT_EQ(tools::conversionLine(ok, "m.obj", {"/f"}),
              "converted m.obj: 24 vertices, 12 triangles, 584 bytes; texture: x.png (8 x 8) "
              "from a.png, the diffuse texture of material 'skin'; dropped: vertex colours; "
              "warning: texture coordinates run outside 0 to 1");

    const struct {
        int status;
        const char* err;
        const char* message;
    } failures[] = {
        {1, "reading: 10%\nquillmere-model: cannot import /in/m.obj: bad\n",
         "cannot import m.obj: bad"},
        {1, "quillmere-model: warning: w\nquillmere-model: out of memory", "out of memory"},
        {127, "", "the model tool ended with status 127 without saying why"},
    };
    for (const auto& f : failures) {
        const ConvertResult failed = tools::resultFromToolOutput(f.status, "", f.err);
        EXPECT_FALSE(failed.ok);
        EXPECT_EQ(tools::conversionLine(failed, "m.obj", {"/in/"}), f.message) << f.err;
    }
    EXPECT_TRUE(tools::isToolProgressLine("simplifying: 84657 vertices"));
    EXPECT_FALSE(tools::isToolProgressLine("quillmere-model: warning: w"));
}

// What the tool prints, read back, is what the converter returned: the host's line (from the
// tool) and the page's (from the converter) for one mesh are one line.
TEST(ConversionReport, TheToolsWordsReadBackAreTheConvertersOwn) {
    fixtures::ScratchDir dir;
    fs::create_directories(dir.path() / "tool");
    fs::create_directories(dir.path() / "own");
    const fs::path mesh = dir.path() / "cube.glb";
    fixtures::writeFile(mesh, fixtures::glb(fixtures::cubeGltf(
                                  R"({"bufferView":3,"mimeType":"image/png"})",
                                  fixtures::encodeTexturePng(fixtures::texturePixels()))));
    // Texture coordinates outside 0 to 1 bring a warning along.
    fixtures::writeFile(dir.path() / "skin.png",
                        fixtures::encodeTexturePng(fixtures::texturePixels()));
    fixtures::writeFile(dir.path() / "cube.mtl", fixtures::text("newmtl skin\nmap_Kd skin.png\n"));
    const fs::path wide = dir.path() / "wide.obj";
    fixtures::writeFile(wide, fixtures::text(fixtures::cubeObj("cube.mtl", 0.6, 1.5)));
    for (const fs::path& input : {mesh, wide}) {
        SCOPED_TRACE(input.filename().string());
        const fs::path byTool = dir.path() / "tool" / "cube.model";
        const testsupport::ProgramRun run = testsupport::runProgram(
            QUILLMERE_MODEL_TOOL, {"convert", "--fit", input.string(), byTool.string()},
            {.workDir = {}, .environment = {}, .mergeErrors = false});
        ASSERT_EQ(run.status, 0) << run.err;
        tools::ConvertOptions options;
        options.input = input.string();
        options.output = (dir.path() / "own" / "cube.model").string();
        options.fit = true;
        const ConvertResult own = tools::convertModel(options);
        ASSERT_TRUE(own.ok) << own.message;
        const ConvertResult read = tools::resultFromToolOutput(run.status, run.out, run.err);
        EXPECT_EQ(tools::conversionLine(read, input.string(), {(dir.path() / "tool").string()}),
                  tools::conversionLine(own, input.string(), {(dir.path() / "own").string()}));
        EXPECT_EQ(read.warnings.size(), input == wide ? 1u : 0u);
    }
}

TEST(TextureFit, SidesArePowersOfTwoNearestOnADoublingScaleUpToTheLimit) {
    const struct {
        std::uint32_t width, height, maxSide, fittedWidth, fittedHeight;
    } cases[] = {
        {768, 768, 2048, 1024, 1024}, // 768 / 512 = 1.5, above the square root of 2
        {600, 600, 2048, 512, 512},   // 600 / 512 = 1.17
        {300, 200, 2048, 256, 256},
        {724, 725, 2048, 512, 1024}, // 512 * sqrt(2) = 724.08
        {1, 3, 2048, 1, 4},
        {256, 512, 2048, 256, 512}, // powers of two already
        {16384, 16, 2048, 2048, 16},
        {3000, 3000, 2048, 2048, 2048},
        {5000, 64, 3000, 2048, 64}, // a limit between powers of two: the power below it
        {9000, 9000, 8192, 8192, 8192},
        {4, 4, 0, 1, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tools::fittedSides(c.width, c.height, c.maxSide),
                  (tools::TextureSides{c.fittedWidth, c.fittedHeight}))
            << c.width << "x" << c.height << " at most " << c.maxSide;
    }
    EXPECT_EQ(tools::fittedSides(3000, 100), (tools::TextureSides{2048, 128}))
        << "the converter's own limit";
}

TEST(TextureFit, ResamplingKeepsTheColoursAndGivesTheSidesAsked) {
    demon::Texture image;
    image.width = 300;
    image.height = 200;
    for (std::uint32_t i = 0; i < image.width * image.height; ++i) {
        image.rgba.insert(image.rgba.end(), {200, 40, 10, 255});
    }
    const tools::TextureView view{image.rgba.data(), image.width, image.height};
    const demon::Texture fitted = tools::resampleTexture(view, {256, 256});
    ASSERT_EQ(fitted.width, 256u);
    ASSERT_EQ(fitted.height, 256u);
    ASSERT_EQ(fitted.rgba.size(), 256u * 256u * 4u);
    for (std::size_t i = 0; i < fitted.rgba.size(); i += 4) {
        ASSERT_EQ(
            std::vector<int>(fitted.rgba.begin() + long(i), fitted.rgba.begin() + long(i) + 4),
            (std::vector<int>{200, 40, 10, 255}))
            << "texel " << i / 4;
    }
    const demon::Texture same = tools::resampleTexture(view, {300, 200});
    EXPECT_EQ(same.rgba, image.rgba);
}

} // namespace
