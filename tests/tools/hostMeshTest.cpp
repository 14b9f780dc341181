// SPDX-License-Identifier: MIT
// The host's --model takes a mesh of any format the model tool reads: it converts it as
// `quillmere-model convert --fit` does, says in one line what came of it, and shows it. The
// frames are the very frames of the model the tool makes, shown with its texture; the cube's
// texture is green above and blue below, and the cube's texture coordinates lie in its top half.
#include "assets/imageUtil.h"
#include "support/MeshFixtures.h"
#include "support/ProgramRun.h"
#include "support/assetFixtures.h"

#include <chrono>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <numbers>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

using namespace quillmere;
namespace fs = std::filesystem;
using fixtures::Bytes;
using testsupport::ProgramRun;

struct Frame {
    std::uint32_t width = 0, height = 0;
    Bytes rgba;
    bool operator==(const Frame&) const = default;
};

Frame readFrame(const fs::path& png) {
    Frame f;
    demoImageRec* image = imgLoadImage(png.c_str(), 0);
    if (image != nullptr) {
        f.width = image->width;
        f.height = image->height;
        f.rgba.assign(image->data, image->data + std::size_t(image->width) * image->height * 4);
    }
    imgDestroyImage(image);
    return f;
}

struct Colours {
    std::size_t green = 0, blue = 0, red = 0;
};

Colours coloursOf(const Frame& f) {
    Colours c;
    for (std::size_t i = 0; i < f.rgba.size(); i += 4) {
        const std::uint8_t* p = &f.rgba[i];
        c.green += p[1] > 150 && p[0] < 60 && p[2] < 60;
        c.blue += p[2] > 150 && p[0] < 60 && p[1] < 60;
        c.red += p[0] > 150 && p[1] < 60 && p[2] < 60;
    }
    return c;
}

// The lines the host itself writes ("quillmere: ...").
std::vector<std::string> hostLines(const std::string& text) {
    return testsupport::linesStartingWith(text, "quillmere: ");
}

class HostMesh : public ::testing::Test {
protected:
    void SetUp() override { fs::create_directory(tmp()); }

    fs::path tmp() const { return dir.path() / "tmp"; }

    ProgramRun run(const std::string& program, const std::vector<std::string>& args) const {
        testsupport::RunOptions options;
        options.environment = {"TMPDIR=" + tmp().string()};
        options.mergeErrors = false;
        return testsupport::runProgram(program, args, options);
    }

    // The host's frame 1 at 160x120 with `args`; `said` gets its standard error.
    Frame shown(const std::vector<std::string>& args, ProgramRun& said) {
        const fs::path out = dir.path() / ("frames-" + std::to_string(++runs_));
        std::vector<std::string> all = {"--headless", "--frames", "1",         "--size",
                                        "160x120",    "--out",    out.string()};
        all.insert(all.end(), args.begin(), args.end());
        said = run(QUILLMERE_HOST, all);
        EXPECT_EQ(said.status, 0) << said.err;
        return readFrame(out / "frame-0001.png");
    }

    // The frame of the model the tool makes of `mesh` with `options`, shown with its texture.
    Frame shownAsTheToolConverts(const fs::path& mesh, const std::vector<std::string>& options) {
        const fs::path model = dir.path() / ("tool-" + std::to_string(++runs_) + ".model");
        std::vector<std::string> args = {"convert", "--fit"};
        args.insert(args.end(), options.begin(), options.end());
        args.insert(args.end(), {mesh.string(), model.string()});
        const ProgramRun converted = run(QUILLMERE_MODEL_TOOL, args);
        EXPECT_EQ(converted.status, 0) << converted.err;
        ProgramRun said;
        return shown({"--model", model.string()}, said);
    }

    fs::path writeGlb() const { return fixtures::writeTexturedGlb(dir.path()); }

    fs::path writeObj() const {
        fs::create_directories(dir.path() / "obj");
        return fixtures::writeTexturedObj(dir.path() / "obj");
    }

    fixtures::ScratchDir dir;
    int runs_ = 0;
};

TEST_F(HostMesh, ShowsAMeshAsTheModelToolConvertsItAndSaysSoInOneLine) {
    const struct {
        const char* name;
        std::function<fs::path()> write;
        const char* source; // where the summary says the texture came from
    } cases[] = {
        {"GLB with its PNG in the binary chunk", [this] { return writeGlb(); }, "embedded in"},
        {"OBJ, its MTL and the PNG it names", [this] { return writeObj(); }, "skin.png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path mesh = c.write();
        ProgramRun said;
        const Frame frame = shown({"--model", mesh.string()}, said);
        const Colours seen = coloursOf(frame);
        EXPECT_GT(seen.green, 160u * 120u / 50) << "the texture's top half paints the cube";
        EXPECT_EQ(seen.blue, 0u) << "nothing of its bottom half";
        EXPECT_EQ(seen.red, 0u) << "nothing of the default character";
        EXPECT_TRUE(frame == shownAsTheToolConverts(mesh, {}))
            << "the frame is the frame of the model quillmere-model convert --fit makes";

        const std::vector<std::string> lines = hostLines(said.err);
        ASSERT_EQ(lines.size(), 1u) << said.err;
        const std::string& line = lines[0];
        EXPECT_EQ(line.rfind("quillmere: converted " + mesh.string() + ": ", 0), 0u) << line;
        EXPECT_NE(line.find(" vertices, 12 triangles, "), std::string::npos) << line;
        EXPECT_NE(line.find("; texture: cube.png (8 x 8) from "), std::string::npos) << line;
        EXPECT_NE(line.find(c.source), std::string::npos) << line;
        EXPECT_EQ(line.find(tmp().string()), std::string::npos)
            << "the host's own folder is not named: " << line;
        EXPECT_TRUE(fs::is_empty(tmp())) << "the folder of the conversion is gone";
    }
}

// --y-up and --z-up go to the conversion as they go to the tool's; a model file, placed
// already, takes neither.
TEST_F(HostMesh, PassesTheUpAxisOnAndRefusesItForAModelFile) {
    const fs::path mesh = writeGlb();
    ProgramRun said;
    const Frame standing = shown({"--model", mesh.string()}, said);
    for (const char* up : {"--z-up", "--y-up"}) {
        SCOPED_TRACE(up);
        const Frame turned = shown({"--model", mesh.string(), up}, said);
        EXPECT_TRUE(turned == shownAsTheToolConverts(mesh, {up}));
        EXPECT_EQ(turned == standing, std::string(up) == "--y-up")
            << "glTF is Y-up: --y-up is what --fit takes it for, --z-up turns it";
    }
    const fs::path model = dir.path() / "cube.model";
    ASSERT_EQ(run(QUILLMERE_MODEL_TOOL, {"convert", "--fit", mesh.string(), model.string()}).status,
              0);
    const struct {
        std::vector<std::string> args;
        const char* says;
    } refused[] = {
        {{"--model", model.string(), "--z-up"}, "is a model file, placed already"},
        {{"--model", mesh.string(), "--z-up", "--y-up"}, "excludes"},
        {{"--z-up"}, "--z-up requires --model"},
    };
    for (const auto& r : refused) {
        std::vector<std::string> args = {"--headless", "--frames", "1"};
        args.insert(args.end(), r.args.begin(), r.args.end());
        const ProgramRun refusal = run(QUILLMERE_HOST, args);
        EXPECT_EQ(refusal.status, 2) << refusal.err;
        EXPECT_NE(refusal.err.find(r.says), std::string::npos) << refusal.err;
    }
}

// The user's own texture wins over the one the conversion would make, and paints the mesh's own
// texture coordinates.
TEST_F(HostMesh, ATextureGivenPaintsTheConvertedMesh) {
    const fs::path mesh = writeObj();
    const fs::path red = dir.path() / "red.png";
    fixtures::writeFile(
        red, fixtures::pngRgb(fixtures::halvesRgb(8, 8, {255, 0, 0}, {255, 0, 0}), 8, 8));
    ProgramRun said;
    const Colours seen =
        coloursOf(shown({"--model", mesh.string(), "--texture", red.string()}, said));
    EXPECT_GT(seen.red, 160u * 120u / 50);
    EXPECT_EQ(seen.green, 0u) << "nothing of the mesh's own texture";
    const std::vector<std::string> lines = hostLines(said.err);
    ASSERT_FALSE(lines.empty()) << said.err;
    EXPECT_EQ(lines[0].find("; texture: "), std::string::npos)
        << "no texture is converted: " << lines[0];
}

// What the host cannot convert ends the run with one message, and leaves nothing behind.
TEST_F(HostMesh, AMeshItCannotConvertIsOneMessage) {
    const fs::path d = dir.path();
    fixtures::writeFile(d / "junk.obj", Bytes(100, 7));
    ASSERT_EQ(::mkfifo((d / "fifo.obj").c_str(), 0600), 0);
    const struct {
        fs::path mesh;
        std::string says;
    } cases[] = {
        {d / "junk.obj", "quillmere: --model: cannot import " + (d / "junk.obj").string()},
        {d / "fifo.obj", "is a FIFO"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mesh.filename().string());
        const ProgramRun r =
            run(QUILLMERE_HOST, {"--headless", "--frames", "1", "--model", c.mesh.string()});
        EXPECT_EQ(r.status, 1) << r.err;
        const std::vector<std::string> lines = hostLines(r.err);
        ASSERT_EQ(lines.size(), 1u) << r.err;
        EXPECT_NE(lines[0].find(c.says), std::string::npos) << lines[0];
        EXPECT_TRUE(fs::is_empty(tmp()));
    }
}

// Whatever ends the tool outright (a fault in the importer on a mesh no check foresaw) ends the
// conversion, not the run: the run ends with one message naming the mesh. The tool here is a
// stand-in beside a copy of the host, which ends itself on SIGSEGV once it has begun.
TEST_F(HostMesh, AToolThatEndsOnASignalIsOneMessage) {
    const fs::path built = fs::path(QUILLMERE_HOST).parent_path().parent_path();
    const fs::path bin = dir.path() / "bin";
    fs::create_directories(bin);
    fs::copy_file(QUILLMERE_HOST, bin / "quillmere");
    for (const char* folder : {"lib", "share"}) {
        fs::create_directory_symlink(built / folder, dir.path() / folder);
    }
    fixtures::writeFile(bin / "quillmere-model",
                        fixtures::text("#!/bin/sh\necho 'importing: 10%' >&2\nkill -SEGV $$\n"));
    fs::permissions(bin / "quillmere-model", fs::perms::owner_all);
    const fs::path mesh = writeObj();
    const ProgramRun r = run((bin / "quillmere").string(),
                             {"--headless", "--frames", "1", "--model", mesh.string()});
    EXPECT_EQ(r.status, 1) << r.err;
    std::vector<std::string> failures;
    for (const std::string& line : hostLines(r.err)) {
        if (line.rfind("quillmere: --model: ", 0) == 0) {
            failures.push_back(line);
        }
    }
    ASSERT_EQ(failures.size(), 1u) << r.err;
    EXPECT_EQ(failures[0], "quillmere: --model: quillmere-model ended on signal " +
                               std::to_string(SIGSEGV) + " converting " + mesh.string());
    EXPECT_TRUE(fs::is_empty(tmp()));
}

// The pids of `parent`'s children named `name`.
std::vector<pid_t> childrenNamed(pid_t parent, const std::string& name) {
    std::vector<pid_t> found;
    std::error_code ec;
    for (const auto& task :
         fs::directory_iterator("/proc/" + std::to_string(parent) + "/task", ec)) {
        std::ifstream children(task.path() / "children");
        for (pid_t child; children >> child;) {
            std::ifstream comm("/proc/" + std::to_string(child) + "/comm");
            std::string command;
            std::getline(comm, command);
            if (command == name) {
                found.push_back(child);
            }
        }
    }
    return found;
}

// Ctrl-C while the tool converts stops the tool and the run at once: the conversion is never
// told as done. The mesh, one face of 32,000 corners (OBJ's most), keeps assimp's triangulation
// busy for seconds.
TEST_F(HostMesh, ASignalStopsTheConversion) {
    const fs::path mesh = dir.path() / "star.obj";
    {
        std::ofstream obj(mesh);
        constexpr int kCorners = 32000;
        for (int i = 0; i < kCorners; ++i) {
            const double angle = 2 * std::numbers::pi * i / kCorners, radius = i % 2 ? 1.3 : 1.0;
            obj << "v " << radius * std::cos(angle) << " " << radius * std::sin(angle) << " 0\n";
        }
        obj << "f";
        for (int i = 1; i <= kCorners; ++i) {
            obj << " " << i;
        }
        obj << "\n";
    }
    testsupport::RunningProgram host(
        QUILLMERE_HOST, {"--headless", "--frames", "1", "--model", mesh.string()},
        {.workDir = {}, .environment = {"TMPDIR=" + tmp().string()}, .mergeErrors = false});
    std::vector<pid_t> tool;
    for (int i = 0; i < 6000 && tool.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        tool = childrenNamed(host.pid(), "quillmere-model");
    }
    ASSERT_EQ(tool.size(), 1u) << "the host runs the model tool";
    host.signal(SIGINT);
    const ProgramRun r = host.wait();
    EXPECT_EQ(r.status, 128 + SIGINT) << r.err;
    EXPECT_EQ(r.err.find("converted "), std::string::npos) << "the conversion was stopped\n"
                                                           << r.err;
    EXPECT_NE(::kill(tool[0], 0), 0) << "the tool is gone";
    EXPECT_TRUE(fs::is_empty(tmp()));
}

} // namespace
