// SPDX-License-Identifier: MIT
// The words a conversion is told in: the host reads them from what `quillmere-model convert`
// prints, the page takes them from the converter itself, and both say the same line.
#include "tools/quillmere-model/conversionReport.h"

#include "support/MeshFixtures.h"
#include "support/ProgramRun.h"
#include "support/assetFixtures.h"
#include "tools/quillmere-model/modelConvert.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using namespace quillmere;
namespace fs = std::filesystem;
using tools::ConvertResult;

// Needs no tool run: the exit status, standard output and standard error are written out by hand,
// go through resultFromToolOutput, and the result goes on to conversionLine.
TEST(ConversionReport, ReadsTheToolsSummaryNotesAndWarningsButNotItsProgress) {
    const ConvertResult ok = tools::resultFromToolOutput(
        0,
        "wrote /f/x.model: 24 vertices, 12 triangles, 584 bytes\n"
        "texture: /f/x.png (8 x 8) from a.png, the diffuse texture of material 'skin'\n"
        "dropped: vertex colours\n",
        "reading: 50%\nquillmere-model: warning: texture coordinates run outside 0 to 1\n");
    // The first line of standard output becomes the message and the lines after it the notes, in
    // order and without their newlines.
    EXPECT_TRUE(ok.ok);
    EXPECT_EQ(ok.message, "wrote /f/x.model: 24 vertices, 12 triangles, 584 bytes");
    EXPECT_EQ(ok.notes, (std::vector<std::string>{
                            "texture: /f/x.png (8 x 8) from a.png, the diffuse texture of "
                            "material 'skin'",
                            "dropped: vertex colours"}));
    // Comparing the whole vector also shows that "reading: 50%" was not taken for a warning, and
    // that the "quillmere-model: warning: " prefix is cut off.
    EXPECT_EQ(ok.warnings, std::vector<std::string>{"texture coordinates run outside 0 to 1"});
    // The line swaps "wrote /f/x.model" for "converted m.obj" and cuts the folder given, so
    // /f/x.png reads x.png. Notes come first, then warnings, each warning labelled again.
    EXPECT_EQ(tools::conversionLine(ok, "m.obj", {"/f"}),
              "converted m.obj: 24 vertices, 12 triangles, 584 bytes; texture: x.png (8 x 8) "
              "from a.png, the diffuse texture of material 'skin'; dropped: vertex colours; "
              "warning: texture coordinates run outside 0 to 1");

    // On failure the message comes from the error line, past any progress or warning before it,
    // with or without a final newline. With nothing on standard error, the status has to explain
    // the failure.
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
        // The folder ends in a slash here and has none above; both forms must cut /in/m.obj to
        // m.obj. A failure's line is its message alone, without "converted".
        EXPECT_EQ(tools::conversionLine(failed, "m.obj", {"/in/"}), f.message) << f.err;
    }
    EXPECT_TRUE(tools::isToolProgressLine("simplifying: 84657 vertices"));

    // An atlas's looks, a line each under the note that lists them, read as one list.
    ConvertResult atlas;
    atlas.ok = true;
    atlas.message = "wrote /f/two.model: 74 vertices, 120 triangles, 3228 bytes";
    // The first note ends in a colon and its looks are indented by two spaces. In the line
    // expected below, the first look follows the colon after one space, and the next is set off by
    // "; ", both without the indent.
    atlas.notes = {"texture: /f/two.png (128 x 32), the looks of 2 materials in one atlas:",
                   "  the colour #F2CC1A of material 'sun'",
                   "  the colour #1A4DE6 of material 'sea'", "dropped: 2 animations"};
    EXPECT_EQ(tools::conversionLine(atlas, "two.obj", {"/f"}),
              "converted two.obj: 74 vertices, 120 triangles, 3228 bytes; texture: two.png "
              "(128 x 32), the looks of 2 materials in one atlas: the colour #F2CC1A of material "
              "'sun'; the colour #1A4DE6 of material 'sea'; dropped: 2 animations");
    // A warning also has a word, a colon and text, but it must not pass for progress.
    EXPECT_FALSE(tools::isToolProgressLine("quillmere-model: warning: w"));
}

// What the tool prints, read back, is what the converter returned: the host's line (from the
// tool) and the page's (from the converter) for one mesh are one line.
TEST(ConversionReport, TheToolsWordsReadBackAreTheConvertersOwn) {
    // Tool and converter write the same file name into separate folders, so neither overwrites the
    // other and only the folder differs in what they report.
    fixtures::ScratchDir dir;
    fs::create_directories(dir.path() / "tool");
    fs::create_directories(dir.path() / "own");
    const fs::path mesh = fixtures::writeTexturedGlb(dir.path());
    // An image the material names but nobody has brings a warning along.
    fixtures::writeFile(dir.path() / "gone.mtl", fixtures::text("newmtl skin\nmap_Kd gone.png\n"));
    const fs::path gone = dir.path() / "gone.obj";
    fixtures::writeFile(gone, fixtures::text(fixtures::cubeObj("gone.mtl", 0.2, 0.8)));
    for (const fs::path& input : {mesh, gone}) {
        SCOPED_TRACE(input.filename().string());
        const fs::path byTool = dir.path() / "tool" / "cube.model";
        // The streams must stay apart: merged, which is the default, the warnings would land in
        // run.out and run.err would be empty.
        const testsupport::ProgramRun run = testsupport::runProgram(
            QUILLMERE_MODEL_TOOL, {"convert", "--fit", input.string(), byTool.string()},
            {.workDir = {}, .environment = {}, .mergeErrors = false});
        ASSERT_EQ(run.status, 0) << run.err;
        tools::ConvertOptions options;
        options.input = input.string();
        options.output = (dir.path() / "own" / "cube.model").string();
        // Matches --fit on the tool's command line, so both sides do the same conversion.
        options.fit = true;
        const ConvertResult own = tools::convertModel(options);
        ASSERT_TRUE(own.ok) << own.message;
        const ConvertResult read = tools::resultFromToolOutput(run.status, run.out, run.err);
        EXPECT_EQ(tools::conversionLine(read, input.string(), {(dir.path() / "tool").string()}),
                  tools::conversionLine(own, input.string(), {(dir.path() / "own").string()}));
        // Equal lines alone would not show that a warning was given at all: the missing image must
        // bring exactly one, the textured GLB none.
        EXPECT_EQ(read.warnings.size(), input == gone ? 1u : 0u);
    }
}

} // namespace
