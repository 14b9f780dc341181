// SPDX-License-Identifier: MIT
// quillmere-model: inspect, validate and make the module's model files.
#include "common/CommandLine.h"
#include "tools/demon/demon.h"
#include "tools/quillmere-model/modelConvert.h"
#include "tools/quillmere-model/modelReport.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <vector>

namespace {

using quillmere::common::failWith;
using quillmere::tools::Report;

// Reads a command line with four subcommands and runs the chosen one against the model library,
// turning its outcome into an exit status. The options are bound to the fields of one Commands
// object, which parsing fills and runCommand then reads, so the subcommands must be added before
// the parse and run only after it. Results go to stdout, while progress and warnings go to stderr.
// Exceptions that escape a command are caught in main and end as one message.
constexpr const char* kProgram = "quillmere-model";

// CLI11 keeps references to these fields and writes through them while it parses, so the object
// has to stay at one address from addCommands until the parse is over.
struct Commands {
    std::string infoFile;
    std::vector<std::string> validateFiles;
    quillmere::tools::ConvertOptions convert;
    // The two flags are kept apart from ConvertOptions because its single `up` value has to be
    // worked out from both of them, which runCommand does.
    bool zUp = false, yUp = false;
    std::string demonDir;
    // The CLI::App owns the subcommands, and these pointers only borrow them. They are null until
    // addCommands sets them, and runCommand dereferences them without a test.
    CLI::App* info = nullptr;
    CLI::App* validate = nullptr;
    CLI::App* convertCommand = nullptr;
    CLI::App* makeDemon = nullptr;
};

void addCommands(CLI::App& app, Commands& c) {
    app.description("Inspects, validates and makes model files of the Quillmere module.");
    app.set_version_flag("--version", std::string(kProgram) + " " + QUILLMERE_VERSION,
                         "Print the version and exit");
    // Exactly one subcommand must be given. runCommand depends on it: what is left after its three
    // tests is taken to be make-demon.
    app.require_subcommand(1);

    c.info = app.add_subcommand(
        "info",
        "Show a model file's header, table of contents, blocks, counts and bounding box, "
        "and whether the module's loader accepts it (if not: which check refuses it) and GL "
        "can draw it (if not: why).");
    c.info->add_option("FILE", c.infoFile, "model file")->required();

    c.validate = app.add_subcommand(
        "validate", "One line per file: whether the module's loader accepts it and GL can draw "
                    "it. Exits 0 only when every file loads and can be drawn.");
    // A vector target makes the option take one or more names, kept in the order given.
    c.validate->add_option("FILE", c.validateFiles, "model files")->required();

    // This has to be a reference into `c`: options bound to a local copy would be written after
    // that copy is gone.
    quillmere::tools::ConvertOptions& co = c.convert;
    auto* convert = c.convertCommand = app.add_subcommand(
        "convert",
        "Convert a mesh that assimp reads (OBJ, glTF/GLB, FBX, PLY, STL, COLLADA, 3DS, X, "
        "Blender, ...) into a model file: all meshes joined with their node transforms, smooth "
        "normals where missing, the first UV set, 16-bit indices. Every material's look goes "
        "into one texture written beside the model as OUTPUT with .png for its extension, which "
        "quillmere shows with the model: its diffuse image (embedded in the mesh, or a file found "
        "by its name near the mesh: PNG, JPEG, BMP, TGA, GIF, PSD, HDR, PNM), repeated as its "
        "texture coordinates repeat it, or its colour shaded by the normals, or its vertex "
        "colours; power-of-two sides of at most 2048. A texture this command wrote before is "
        "replaced; another image of that name is not.");
    convert->add_option("INPUT", co.input, "mesh file to read")->required();
    convert->add_option("OUTPUT", co.output, "model file to write (OUTPUT.model)")->required();
    convert->add_flag("--flip-v", co.flipV,
                      "flip texture coordinate v (v becomes 1 - v) from the way the mesh's "
                      "format has it, for a mesh made the other way round");
    convert->add_option("--scale", co.scale, "multiply positions by this factor");
    convert->add_flag("--center", co.center, "move the bounding box's centre to the origin");
    // The option is kept so that --y-up can exclude it. CLI11 applies an exclusion in both
    // directions, so giving both flags is an error of the command line.
    auto* zFlag = convert->add_flag("--z-up", c.zUp, "the input is Z-up facing -Y: keep its axes");
    convert->add_flag("--y-up", c.yUp, "the input is Y-up facing +Z: turn it Z-up facing -Y")
        ->excludes(zFlag);
    convert->add_flag("--fit", co.fit,
                      "turn it Z-up from the up axis its format is made with (Y for glTF, OBJ, "
                      "X, COLLADA, 3DS; FBX as the file says; Z for STL, PLY, Blender; --y-up "
                      "and --z-up win), centre it and scale it to the default character's size, "
                      "so it stays whole in view while the scene turns it");
    convert->add_flag("--simplify", co.simplify,
                      "reduce a mesh of more than 65534 vertices until it fits, and say from "
                      "how many vertices and triangles to how many");
    convert->add_flag("--no-texture", co.noTexture,
                      "do not write a texture beside the model (and remove the one an earlier "
                      "conversion wrote there)");

    c.makeDemon = app.add_subcommand(
        "make-demon", "Write the default character, demon.model and demon.png, into a folder.");
    c.makeDemon->add_option("OUTPUT_DIR", c.demonDir, "folder to write into (made if missing)")
        ->required();

    app.footer("Run 'quillmere-model COMMAND --help' for a command's options. Exit status 0 on "
               "success, 1 when a file is refused or cannot be made, 2 on a bad command line.");
}

int runCommand(const Commands& c) {
    // A subcommand converts to true when the command line named it.
    if (*c.info) {
        Report report = quillmere::tools::reportOn(c.infoFile);
        std::fputs(quillmere::tools::describe(report).c_str(), stdout);
        // The whole report is printed first, even for a refused file. A file that loads but that
        // GL cannot draw also gives 1.
        return report.drawable() ? 0 : 1;
    }
    if (*c.validate) {
        bool all = true;
        for (const std::string& f : c.validateFiles) {
            Report report = quillmere::tools::reportOn(f);
            // The report is made before `all` is consulted, so a bad file does not stop the later
            // ones from being checked. With good, bad, good, three lines are printed and the
            // status is 1.
            all = all && report.drawable();
            std::printf("%s\n", quillmere::tools::verdictLine(report).c_str());
        }
        return all ? 0 : 1;
    }
    if (*c.convertCommand) {
        // The parsed commands are const, so the up axis is filled in on a copy.
        quillmere::tools::ConvertOptions co = c.convert;
        co.up = c.yUp ? quillmere::tools::UpAxis::Y
                      : (c.zUp ? quillmere::tools::UpAxis::Z : quillmere::tools::UpAxis::Keep);
        auto result = quillmere::tools::convertModel(
            co, [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); });
        if (!result.ok) {
            return failWith(kProgram, result.message);
        }
        std::printf("%s\n", result.message.c_str());
        for (const std::string& line : result.notes) {
            std::printf("%s\n", line.c_str());
        }
        // Warnings leave the exit status at 0, since the model was made.
        for (const std::string& line : result.warnings) {
            std::fprintf(stderr, "%s: warning: %s\n", kProgram, line.c_str());
        }
        return 0;
    }
    std::string error;
    if (!quillmere::demon::writeFiles(c.demonDir, error)) {
        return failWith(kProgram, error);
    }
    const std::filesystem::path folder(c.demonDir);
    std::printf("wrote %s and %s\n", (folder / "demon.model").c_str(),
                (folder / "demon.png").c_str());
    return 0;
}

int run(int argc, char** argv) {
    CLI::App app;
    app.name(kProgram);
    Commands commands;
    addCommands(app, commands);
    // What is tested is whether a status is present, not its value, so a status of 0 ends the run
    // here too.
    if (auto status = quillmere::common::parseCommandLine(app, argc, argv)) {
        return *status;
    }
    return runCommand(commands);
}

} // namespace

int main(int argc, char** argv) {
    // Whatever runs out of memory (a mesh's import, its optimisation, a texture's decoding)
    // ends the run with one message and nothing half-written, not an abort.
    try {
        return run(argc, argv);
    } catch (const std::bad_alloc&) {
        // std::bad_alloc is itself a std::exception, so this handler must stay ahead of the
        // general one or it would never be reached.
        return failWith(kProgram, "out of memory");
    } catch (const std::exception& e) {
        return failWith(kProgram, std::string("unexpected failure: ") + e.what());
    }
}
