// SPDX-License-Identifier: MIT
#include "host/HostOptions.h"

#include "common/CommandLine.h"
#include "host/FrameFiles.h"
#include "viewer/KeyHelp.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstdio>

namespace host {
namespace {

// Turns the command line into a HostOptions. Options are declared on a CLI11 app in groups, each
// with the checks that need only its own value; exclusions that cross groups are added once the
// groups exist. parseHostOptions sets the order: declare, parse, then checkHostOptions, which
// compares parsed values with each other and settles the display mode. The app writes through
// references into the HostOptions, so that object must outlive the parse.
constexpr int kLargestSide = 16384; // the largest renderbuffer the module asks a driver for
constexpr int kMostFrames = 100000000;

// Succeeds only when the whole text is two integers joined by one x or X, as in 1280x720. Width
// may already be overwritten when the height turns out bad. Signs and zeros are let through here,
// while a number too big for int makes it fail.
bool parseSize(const std::string& text, int& width, int& height) {
    const char* begin = text.data();
    const char* end = begin + text.size();
    auto first = std::from_chars(begin, end, width);
    // The end is tested before the character is read, so a bare "1280" stops here.
    if (first.ec != std::errc() || first.ptr == end || (*first.ptr != 'x' && *first.ptr != 'X')) {
        return false;
    }
    auto second = std::from_chars(first.ptr + 1, end, height);
    // The second number must reach the end of the text, which refuses "1280x720x3".
    return second.ec == std::errc() && second.ptr == end && first.ptr != begin &&
           second.ptr != first.ptr + 1;
}

// --size's value into the options, or the reason it is refused.
void takeSize(const std::string& text, HostOptions& o) {
    // Parses straight into the options, so a refused size may leave them changed; the exception
    // then fails the parse.
    if (!parseSize(text, o.width, o.height)) {
        throw CLI::ValidationError("--size", "'" + text + "' is not WIDTHxHEIGHT");
    }
    // "-5x10" and "0x10" have the right form and are caught here, by range.
    if (o.width < 1 || o.height < 1 || o.width > kLargestSide || o.height > kLargestSide) {
        throw CLI::ValidationError("--size", "each side must be between 1 and " +
                                                 std::to_string(kLargestSide));
    }
}

// A whole number from `min` to `max`: a value that is no number at all is told as such.
CLI::Validator count(int min, int max) {
    // The check runs on the text before CLI11 converts it, and a non-empty result is the refusal.
    // Reading into a long long lets 3000000000, too large for an int, be told as out of range.
    return CLI::Validator(
        [min, max](std::string& text) -> std::string {
            long long value = 0;
            const char* end = text.data() + text.size();
            const auto [ptr, ec] = std::from_chars(text.data(), end, value);
            // On overflow from_chars still moves ptr past the digits, so a number of thirty digits
            // passes this test and gets the range message below, while "12abc" stops at the a and
            // is refused as no number.
            if (text.empty() || (ec != std::errc() && ec != std::errc::result_out_of_range) ||
                ptr != end) {
                return "'" + text + "' is not a number";
            }
            // An overflow leaves value at 0, so ec has to be looked at as well as the bounds.
            if (ec == std::errc::result_out_of_range || value < min || value > max) {
                return "must be between " + std::to_string(min) + " and " + std::to_string(max);
            }
            return {};
        },
        "");
}

// A path, which an empty word never names.
const CLI::Validator kNotEmpty(
    [](std::string& text) { return text.empty() ? std::string("must not be empty") : ""; }, "");

// Where the scene is shown, at what size and pace. Returns --window, --headless and
// --fullscreen for the rules across groups.
std::array<CLI::Option*, 3> addDisplayOptions(CLI::App& app, HostOptions& o) {
    auto* window = app.add_flag("--window", o.window,
                                "Show the scene in a window (fails when there is no display)");
    auto* headless = app.add_flag("--headless", o.headless,
                                  "Render offscreen, without a display (the default where none "
                                  "is found, or when recording)");
    // CLI11 records an exclusion on both options, so one call covers either order on the command
    // line.
    window->excludes(headless);

    // The callback runs during the parse and holds o by reference. No default is captured from a
    // function option, so the help text spells it out.
    app.add_option_function<std::string>(
           "--size", [&o](const std::string& text) { takeSize(text, o); },
           "Size of the window or offscreen frame in pixels [default: 1280x720]")
        ->type_name("WxH");
    auto* fullscreen = app.add_flag("--fullscreen", o.fullscreen, "Fill the screen (window only)");
    app.add_option(
           "--frame-interval", o.frameInterval,
           "Display refreshes per animation frame (1: every refresh, 2: every second; up to "
           "1000)")
        ->check(count(1, 1000))
        ->type_name("N")
        ->capture_default_str();
    // The caller unpacks these by position, so the order here must match its names.
    return {window, headless, fullscreen};
}

// How long the run lasts and what it records. Returns --realtime, --out and --video, which
// need the run offscreen.
std::array<CLI::Option*, 3> addRunOptions(CLI::App& app, HostOptions& o) {
    app.add_option("--frames", o.frames,
                   "Animation frames to run; a window without --frames runs until it is closed")
        ->check(count(1, kMostFrames))
        ->type_name("N")
        ->capture_default_str();
    auto* realtime = app.add_flag(
        "--realtime", o.realtime,
        "Offscreen, pace the frames at 60 Hz instead of as fast as the machine renders");
    auto* out = app.add_option("--out", o.outDir,
                               "Write frames as PNG images (frame-0001.png, ...) into DIR, "
                               "which is created if needed")
                    ->check(kNotEmpty)
                    ->type_name("DIR");
    // Recording::picks tests (number - 1) % every, so 3 writes frames 1, 4, 7 and so on. The lower
    // bound of 1 also keeps that division from being by zero.
    auto* every = app.add_option("--every", o.every, "With --out, write only every K-th frame")
                      ->check(count(1, kMostFrames))
                      ->type_name("K")
                      ->needs(out);
    auto* still = app.add_option("--still", o.still,
                                 "With --out, write only frame N (from 1, the first frame shown)")
                      ->check(count(1, kMostFrames))
                      ->type_name("N")
                      ->needs(out);
    // Recording::picks looks at still first and would pass over every, so the pair is refused
    // instead.
    every->excludes(still);
    auto* video = app.add_option("--video", o.video,
                                 "Encode the frames into FILE (.mp4, .webm or .gif) with ffmpeg")
                      ->check(kNotEmpty)
                      ->type_name("FILE");
    return {realtime, out, video};
}

// The user's own character in place of the default one.
void addCharacterOptions(CLI::App& app, HostOptions& o) {
    // A copy, so that clearing the description leaves the library's shared validator as it was.
    CLI::Validator existingFile = CLI::ExistingFile;
    existingFile.description(""); // keeps the help's type names as they are
    auto* model = app.add_option("--model", o.model,
                                 "Show this model file, or a mesh of any format quillmere-model "
                                 "convert reads (OBJ, glTF/GLB, FBX, COLLADA, STL, PLY, 3DS, X, "
                                 "Blender, ...) converted as 'quillmere-model convert --fit' "
                                 "converts it, in place of the default character")
                      ->check(existingFile)
                      ->type_name("FILE");
    app.add_option("--texture", o.texture,
                   "Paint the character with this PNG or JPEG image in place of its own")
        ->check(existingFile)
        ->type_name("FILE");
    auto* zUp = app.add_flag("--z-up", o.zUp,
                             "The mesh --model names is Z-up facing -Y: convert it as it stands")
                    ->needs(model);
    app.add_flag("--y-up", o.yUp,
                 "The mesh --model names is Y-up facing +Z: convert it turned Z-up facing -Y")
        ->needs(model)
        ->excludes(zUp);
}

} // namespace

void addHostOptions(CLI::App& app, HostOptions& o) {
    app.description("Shows the Quillmere scene: a character turning above a polished floor that "
                    "mirrors it. Runs in a window where there is a display, offscreen where there "
                    "is none, and can record the frames as PNG images or a video.");
    app.set_version_flag("--version", std::string("quillmere ") + QUILLMERE_VERSION,
                         "Print the version and exit");

    app.add_option("--module", o.modulePath,
                   "The module (shared library) to load, instead of the one installed or built "
                   "with this program")
        ->check(kNotEmpty)
        ->type_name("PATH");

    // The groups come first because an exclusion needs the pointers of both options.
    const auto [window, headless, fullscreen] = addDisplayOptions(app, o);
    const auto headlessOnly = addRunOptions(app, o);
    addCharacterOptions(app, o);

    // Recording happens offscreen; a window is shown only when asked for or when a display is
    // found and nothing is to be recorded. Full screen is a window's, so it is refused with what
    // runs offscreen rather than dropped unsaid.
    for (auto* option : headlessOnly) {
        option->excludes(window);
        option->excludes(fullscreen);
    }
    fullscreen->excludes(headless);

    // Made only when the help is shown: a run that shows none allocates nothing for it.
    app.footer([] {
        std::string keys = "\n\nKeys in the window:";
        for (const std::string& line : viewer::keyHelpLines(viewer::Place::Window)) {
            keys += "\n" + line;
        }
        return "Examples:\n"
               "  quillmere                                 window, or 120 frames offscreen\n"
               "  quillmere --headless --frames 10 --out frames\n"
               "  quillmere --frames 240 --video turn.mp4 --size 640x360\n"
               "  quillmere --model mine.model --texture mine.png\n"
               "  quillmere --model robot.glb               a mesh, converted first\n"
               "\nThe scene's frames count from 1, the first frame shown, which starts the turn. "
               "Exit status 0 on success, 1 when the run fails, 2 on bad options, 128 + the "
               "signal's number when a signal (Ctrl-C: 130) stops it." +
               keys;
    });
}

// Compares the last six characters without regard to case: "Robot.MODEL" matches, "robot.glb" does
// not.
bool isModelFileName(const std::string& model) {
    constexpr std::string_view kEnding = ".model";
    // A shorter name would make the subtraction below wrap round and substr throw.
    if (model.size() < kEnding.size()) {
        return false;
    }
    const std::string ending = model.substr(model.size() - kEnding.size());
    return std::equal(ending.begin(), ending.end(), kEnding.begin(), [](char a, char b) {
        // tolower is undefined for negative values, which a plain char may hold in a non-ASCII
        // name.
        return std::tolower(static_cast<unsigned char>(a)) == b;
    });
}

// Returns the reason the options are refused, or an empty string. It relies on the parser having
// refused the excluded pairs, and it writes o.mode.
std::string checkHostOptions(HostOptions& o) {
    if ((o.yUp || o.zUp) && isModelFileName(o.model)) {
        return std::string(o.yUp ? "--y-up" : "--z-up") + ": " + o.model +
               " is a model file, placed already; --y-up and --z-up are for a mesh to convert";
    }
    o.mode = o.window     ? DisplayMode::Window
             : o.headless ? DisplayMode::Headless
                          : DisplayMode::Automatic;
    // Recording::written dereferences videoFormatFor's result for this name without testing it,
    // and so depends on this check.
    if (!o.video.empty() && !videoFormatFor(o.video)) {
        return "--video: '" + o.video + "' must end in .mp4, .webm or .gif";
    }
    // --still 200 with 120 frames would never be reached. Without --frames the comparison is with
    // the default count.
    if (o.still && *o.still > o.frames) {
        return "--still " + std::to_string(*o.still) + " is after the last frame (--frames " +
               std::to_string(o.frames) + ")";
    }
    // Only an undecided mode is changed by these two steps. What is still Automatic afterwards is
    // left for the run to settle by whether there is a display.
    if (o.mode == DisplayMode::Automatic && (o.records() || o.realtime)) {
        o.mode = DisplayMode::Headless;
    }
    if (o.mode == DisplayMode::Automatic && o.fullscreen) {
        o.mode = DisplayMode::Window;
    }
    return {};
}

// Returns the exit status when the program should end now, or nullopt when the run may go on with
// the options filled in.
std::optional<int> parseHostOptions(int argc, const char* const* argv, HostOptions& options) {
    CLI::App app;
    app.name("quillmere");
    addHostOptions(app, options);
    if (auto status = quillmere::common::parseCommandLine(app, argc, argv)) {
        return status;
    }
    // Asked of the app after the parse, since o.frames alone cannot tell a default from the same
    // number typed by the user.
    options.framesGiven = app.count("--frames") > 0;
    const std::string problem = checkHostOptions(options);
    if (!problem.empty()) {
        std::fprintf(stderr, "quillmere: %s (see quillmere --help)\n", problem.c_str());
        return quillmere::common::kExitUsage;
    }
    return std::nullopt;
}

} // namespace host
