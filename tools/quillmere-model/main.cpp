// quillmere-model: inspect, validate and make the module's model files.
#include "assets/modelUtil.h"
#include "tools/demon/demon.h"
#include "tools/quillmere-model/modelCheck.h"
#include "tools/quillmere-model/modelConvert.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using quillmere::tools::Inspection;

// The tool repeats the loader's checks to explain them; the loader has the last word, and
// what it loads is asked whether GL can draw it.
Inspection inspectAndLoad(const std::string& path) {
    Inspection in = quillmere::tools::inspectModelFile(path);
    demoModelRec* model = mdlLoadModel(path.c_str());
    bool loads = model != nullptr;
    if (const char* problem = loads ? mdlDrawableProblem(model) : nullptr)
        in.drawProblem = problem;
    mdlDestroyModel(model);
    if (!loads && in.accepted()) {
        in.failedCheck = "loader";
        in.reason = "the module's loader refuses the file for a reason this tool does not check";
    } else if (loads && !in.accepted()) {
        in.reason += " (yet the module's loader accepts the file)";
        in.failedCheck.clear();
    }
    return in;
}

} // namespace

int main(int argc, char** argv) {
    CLI::App app{"Inspects, validates and makes model files of the Quillmere module."};
    app.require_subcommand(1);

    std::string infoFile;
    auto* info = app.add_subcommand(
        "info",
        "Show a model file's header, table of contents, blocks, counts and bounding box, "
        "and whether the module's loader accepts it (if not: which check refuses it) and GL "
        "can draw it (if not: why).");
    info->add_option("FILE", infoFile, "model file")->required();

    std::vector<std::string> validateFiles;
    auto* validate = app.add_subcommand(
        "validate", "One line per file: whether the module's loader accepts it and GL can draw "
                    "it. Exits 0 only when every file loads and can be drawn.");
    validate->add_option("FILE", validateFiles, "model files")->required();

    quillmere::tools::ConvertOptions co;
    bool zUp = false, yUp = false;
    auto* convert = app.add_subcommand(
        "convert", "Convert a mesh that assimp reads (OBJ, glTF/GLB, FBX, PLY, STL, COLLADA, ...) "
                   "into a model file: all meshes joined with their node transforms, smooth "
                   "normals where missing, the first UV set, 16-bit indices.");
    convert->add_option("INPUT", co.input, "mesh file to read")->required();
    convert->add_option("OUTPUT", co.output, "model file to write (OUTPUT.model)")->required();
    convert->add_flag("--flip-v", co.flipV, "flip texture coordinate v (v becomes 1 - v)");
    convert->add_option("--scale", co.scale, "multiply positions by this factor");
    convert->add_flag("--center", co.center, "move the bounding box's centre to the origin");
    auto* zFlag = convert->add_flag("--z-up", zUp, "the input is Z-up facing -Y: keep its axes");
    convert->add_flag("--y-up", yUp, "the input is Y-up facing +Z: turn it Z-up facing -Y")
        ->excludes(zFlag);
    convert->add_flag("--fit", co.fit,
                      "turn it Z-up (as --y-up, unless --z-up), centre it and scale it to the "
                      "default character's size, so it stays whole in view while the scene "
                      "turns it");
    convert->add_flag("--simplify", co.simplify,
                      "reduce a mesh of more than 65534 vertices until it fits");

    std::string demonDir;
    auto* makeDemon = app.add_subcommand(
        "make-demon", "Write the default character, demon.model and demon.png, into a folder.");
    makeDemon->add_option("OUTPUT_DIR", demonDir, "folder to write into (made if missing)")
        ->required();

    CLI11_PARSE(app, argc, argv);

    if (*info) {
        Inspection in = inspectAndLoad(infoFile);
        std::fputs(quillmere::tools::describe(in).c_str(), stdout);
        return in.drawable() ? 0 : 1;
    }
    if (*validate) {
        bool all = true;
        for (const std::string& f : validateFiles) {
            Inspection in = inspectAndLoad(f);
            all = all && in.drawable();
            std::printf("%s\n", quillmere::tools::verdictLine(in).c_str());
        }
        return all ? 0 : 1;
    }
    if (*convert) {
        co.up = yUp ? quillmere::tools::UpAxis::Y
                    : (zUp ? quillmere::tools::UpAxis::Z : quillmere::tools::UpAxis::Keep);
        auto result = quillmere::tools::convertModel(
            co, [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); });
        if (!result.ok) {
            std::fprintf(stderr, "quillmere-model: %s\n", result.message.c_str());
            return 1;
        }
        std::printf("%s\n", result.message.c_str());
        return 0;
    }
    if (*makeDemon) {
        std::string error;
        if (!quillmere::demon::writeFiles(demonDir, error)) {
            std::fprintf(stderr, "quillmere-model: %s\n", error.c_str());
            return 1;
        }
        return 0;
    }
    return 1;
}
