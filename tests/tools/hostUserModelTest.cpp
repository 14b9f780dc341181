// SPDX-License-Identifier: MIT
// The host shows a user's own mesh and texture in place of the default character: a cube
// converted with quillmere-model, painted one colour, drawn by the unchanged module.
#include "assets/imageUtil.h"
#include "support/ProgramRun.h"
#include "support/assetFixtures.h"
#include "tools/modelwriter/modelWriter.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <turbojpeg.h>
#include <vector>

namespace {

using namespace quillmere;
namespace fs = std::filesystem;

using testsupport::ProgramRun;

// Runs a program with TMPDIR set to `tmp`, so whatever it leaves there can be seen.
ProgramRun run(const std::string& program, const std::vector<std::string>& args,
               const fs::path& tmp) {
    testsupport::RunOptions options;
    options.environment = {"TMPDIR=" + tmp.string()};
    return testsupport::runProgram(program, args, options);
}

// Corners are numbered from 1 and each face corner is v/vt, without normals. The quads are wound
// outwards: the first, 1 4 3 2 at z = -1, runs clockwise seen from +z and so faces -z. Each quad
// uses the four texture corners once.
const char* kCubeObj = "v -1 -1 -1\nv 1 -1 -1\nv 1 1 -1\nv -1 1 -1\nv -1 -1 1\nv 1 -1 1\n"
                       "v 1 1 1\nv -1 1 1\nvt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n"
                       "f 1/1 4/4 3/3 2/2\nf 5/1 6/2 7/3 8/4\nf 1/1 2/2 6/3 5/4\n"
                       "f 4/1 8/4 7/3 3/2\nf 1/1 5/2 8/3 4/4\nf 2/1 3/4 7/3 6/2\n";

class HostUserModel : public ::testing::Test {
protected:
    void SetUp() override {
        // TMPDIR of the runs below points at this folder, so it has to exist before the first of
        // them. It starts empty, which lets the tests read a non-empty folder as something a
        // program left behind.
        fs::create_directory(dir.path() / "tmp");
        fixtures::writeFile(dir.path() / "cube.obj",
                            fixtures::Bytes(kCubeObj, kCubeObj + std::strlen(kCubeObj)));
        ProgramRun r =
            run(QUILLMERE_MODEL_TOOL,
                {"convert", "--fit", (dir.path() / "cube.obj").string(), model()}, tmp());
        // A fatal failure here makes GoogleTest skip the test body, so the tests can count on the
        // model being there.
        ASSERT_EQ(r.status, 0) << r.out;
        fixtures::PngImage green;
        green.width = green.height = 4;
        green.colorType = 2; // truecolour
        for (int i = 0; i < 16; ++i)
            green.pixels.insert(green.pixels.end(), {0, 255, 0});
        fixtures::writeFile(texture(), fixtures::encodePng(green));
    }

    fs::path tmp() const { return dir.path() / "tmp"; }
    std::string model() const { return (dir.path() / "cube.model").string(); }
    std::string texture() const { return (dir.path() / "green.png").string(); }

    // GoogleTest builds a new fixture object for each test, so no test sees the files of another.
    fixtures::ScratchDir dir;
};

TEST_F(HostUserModel, ShowsTheUsersModelAndTextureInPlaceOfTheDefault) {
    // The same green as a JPEG: the module decodes either, whatever the name it reads it by.
    const std::string jpeg = (dir.path() / "green.jpg").string();
    fixtures::Bytes pixels;
    for (int i = 0; i < 64; ++i)
        pixels.insert(pixels.end(), {0, 255, 0});
    fixtures::writeFile(jpeg, fixtures::encodeJpeg(pixels, 8, 8, TJPF_RGB, TJSAMP_444, 95));
    for (const std::string& image : {texture(), jpeg}) {
        SCOPED_TRACE(image);
        // The extension keeps its dot, giving frames-.png and frames-.jpg: a frame of the first
        // run cannot be taken for one of the second.
        const fs::path out = dir.path() / ("frames-" + fs::path(image).extension().string());
        ProgramRun r = run(QUILLMERE_HOST,
                           {"--headless", "--frames", "1", "--size", "160x120", "--out",
                            out.string(), "--model", model(), "--texture", image},
                           tmp());
        ASSERT_EQ(r.status, 0) << r.out;
        demoImageRec* frame = imgLoadImage((out / "frame-0001.png").c_str(), 0);
        ASSERT_NE(frame, nullptr) << r.out;
        size_t green = 0, red = 0;
        for (uint32_t i = 0; i < frame->width * frame->height; ++i) {
            const uint8_t* p = frame->data + 4 * i;
            // Each comparison adds 0 or 1. The bounds leave room for shading: green needs a strong
            // second channel with little of the other two, while red counts from just above 100,
            // so a dim remnant of the default character would show too.
            green += p[1] > 200 && p[0] < 60 && p[2] < 60;
            red += p[0] > 100 && p[1] < 50;
        }
        // The counts are already in locals, so the frame can go before the checks.
        imgDestroyImage(frame);
        // 160 x 120 / 50 is 384 pixels, a fiftieth of the frame.
        EXPECT_GT(green, 160u * 120u / 50) << "the green cube is drawn";
        EXPECT_EQ(red, 0u) << "nothing of the red default character";
        EXPECT_TRUE(fs::is_empty(tmp())) << "the folder laid over the module is gone";
    }
}

TEST_F(HostUserModel, RefusesFilesTheModuleCannotLoad) {
    fixtures::writeFile(dir.path() / "junk.model", fixtures::Bytes(100, 7));
    const std::string junk = (dir.path() / "junk.model").string();
    // Loads (the loader takes any component count), but GL draws positions of 1 to 4.
    fixtures::OwnedModel wide = fixtures::gridModel(20, 0x1403 /* GL_UNSIGNED_SHORT */);
    // Five floats for each of the 20 vertices take 400 bytes; the buffer grows with the component
    // count so that the file stays consistent and the refusal comes from the drawing check, not
    // from the loader.
    wide.positionSize = 5;
    wide.positions.resize(20 * 5 * 4);
    const std::string undrawable = (dir.path() / "wide.model").string();
    ASSERT_TRUE(writeModelFile(undrawable, wide.record()));
    struct Case {
        std::vector<std::string> args;
        const char* expect;
    };
    const Case cases[] = {
        {{"--model", junk}, "quillmere-model info"},
        {{"--texture", junk}, "cannot decode"},
        {{"--model", (dir.path() / "none.model").string()}, "does not exist"},
        {{"--model", undrawable}, "loads, but cannot be drawn: the positions have no components"},
    };
    // The folder is looked at after each refusal, so a run that ends early must clear away what it
    // laid there just as a full one does.
    for (const Case& c : cases) {
        std::vector<std::string> args = {"--headless", "--frames", "1"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        ProgramRun r = run(QUILLMERE_HOST, args, tmp());
        EXPECT_NE(r.status, 0) << r.out;
        EXPECT_NE(r.out.find(c.expect), std::string::npos) << r.out;
        EXPECT_TRUE(fs::is_empty(tmp()));
    }
}

} // namespace
