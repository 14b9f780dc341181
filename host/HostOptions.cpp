/*
 * Turns the command line into HostOptions, or into an exit status when the program should stop at
 * once. parseHostOptions first looks for a request for help, then lets CLI11 check each value and
 * the pairs of options that exclude or need each other, and last runs checkHostOptions for rules
 * that compare parsed values and for the display mode. Help text is wrapped here to the terminal's
 * width. The options are bound by reference, so the HostOptions object must live as long as the
 * CLI::App that fills it.
 */
#include "host/HostOptions.h"

#include "host/FrameFiles.h"

#include <CLI/CLI.hpp>
#include <array>
#include <charconv>
#include <cstdio>
#include <sstream>
#include <sys/ioctl.h>
#include <unistd.h>

namespace host {
namespace {

constexpr int kLargestSide = 16384; // the largest renderbuffer the module asks a driver for
// Upper limit for --frames, --every and --still; it fits in an int.
constexpr int kMostFrames = 100000000;

// Reads "1280x720" as 1280, stops at the x, then reads 720, which must reach the end of the text.
// Signs and limits are left to takeSize: "-5x10" parses here and is refused there. On false, width
// may already have been changed.
bool parseSize(const std::string& text, int& width, int& height) {
    const char* begin = text.data();
    const char* end = begin + text.size();
    auto first = std::from_chars(begin, end, width);
    if (first.ec != std::errc() || first.ptr == end || (*first.ptr != 'x' && *first.ptr != 'X')) {
        return false;
    }
    auto second = std::from_chars(first.ptr + 1, end, height);
    return second.ec == std::errc() && second.ptr == end && first.ptr != begin &&
           second.ptr != first.ptr + 1;
}

// --size's value into the options, or the reason it is refused.
void takeSize(const std::string& text, HostOptions& o) {
    // Both refusals are thrown as CLI11 errors, so they reach the user the same way as any other
    // bad option.
    if (!parseSize(text, o.width, o.height)) {
        throw CLI::ValidationError("--size", "'" + text + "' is not WIDTHxHEIGHT");
    }
    if (o.width < 1 || o.height < 1 || o.width > kLargestSide || o.height > kLargestSide) {
        throw CLI::ValidationError("--size", "each side must be between 1 and " +
                                                 std::to_string(kLargestSide));
    }
}

// A whole number from `min` to `max`: a value that is no number at all is told as such.
CLI::Validator count(int min, int max) {
    return CLI::Validator(
        [min, max](std::string& text) -> std::string {
            // Parsed as long long so that a value too big for int, such as 3000000000, gets the
            // message about the range.
            long long value = 0;
            const char* end = text.data() + text.size();
            const auto [ptr, ec] = std::from_chars(text.data(), end, value);
            // Digits too many even for long long still end at the end of the text, so they pass
            // this test and are told the range below, while "12abc" stops early and is called no
            // number.
            if (text.empty() || (ec != std::errc() && ec != std::errc::result_out_of_range) ||
                ptr != end) {
                return "'" + text + "' is not a number";
            }
            if (ec == std::errc::result_out_of_range || value < min || value > max) {
                return "must be between " + std::to_string(min) + " and " + std::to_string(max);
            }
            // An empty string tells CLI11 that the value is accepted.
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
    window->excludes(headless);

    // One value fills two fields, so a function takes it in place of a plain binding.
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
    return {window, headless, fullscreen};
}

// How long the run lasts and what it records. Returns --realtime, --out and --video, which
// need the run offscreen.
std::array<CLI::Option*, 3> addRunOptions(CLI::App& app, HostOptions& o) {
    // The default shown in the help is whatever o.frames holds when the option is added, so
    // defaults must be set before this call.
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
    auto* every = app.add_option("--every", o.every, "With --out, write only every K-th frame")
                      ->check(count(1, kMostFrames))
                      ->type_name("K")
                      ->needs(out);
    auto* still = app.add_option("--still", o.still,
                                 "With --out, write only frame N (from 1, the first frame shown)")
                      ->check(count(1, kMostFrames))
                      ->type_name("N")
                      ->needs(out);
    // Both choose which frames --out writes, so only one may be given.
    every->excludes(still);
    auto* video = app.add_option("--video", o.video,
                                 "Encode the frames into FILE (.mp4, .webm or .gif) with ffmpeg")
                      ->check(kNotEmpty)
                      ->type_name("FILE");
    return {realtime, out, video};
}

// The user's own character in place of the default one.
void addCharacterOptions(CLI::App& app, HostOptions& o) {
    // A copy, so that clearing the description leaves CLI11's shared ExistingFile as it is.
    CLI::Validator existingFile = CLI::ExistingFile;
    existingFile.description(""); // keeps the help's type names as they are
    app.add_option("--model", o.model,
                   "Show this model file (see quillmere-model convert) in place of the default "
                   "character")
        ->check(existingFile)
        ->type_name("FILE.model");
    app.add_option("--texture", o.texture,
                   "Paint the character with this PNG or JPEG image in place of its own")
        ->check(existingFile)
        ->type_name("FILE");
}

} // namespace

// Only declares the options and the rules between them; nothing is stored in o until the app
// parses.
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

    // The groups hand back the options that take part in rules across groups, which can be set
    // only once both groups exist.
    const auto [window, headless, fullscreen] = addDisplayOptions(app, o);
    const auto headlessOnly = addRunOptions(app, o);
    addCharacterOptions(app, o);

    // Recording happens offscreen; a window is shown only when asked for or when a display is
    // found and nothing is to be recorded.
    for (auto* option : headlessOnly) {
        // CLI11 refuses --window together with --realtime, --out or --video, so checkHostOptions
        // need not handle those pairs.
        option->excludes(window);
    }
    fullscreen->excludes(headless);

    app.footer("Examples:\n"
               "  quillmere                                 window, or 120 frames offscreen\n"
               "  quillmere --headless --frames 10 --out frames\n"
               "  quillmere --frames 240 --video turn.mp4 --size 640x360\n"
               "  quillmere --model mine.model --texture mine.png\n"
               "\nThe scene's frames count from 1, the first frame shown, which starts the turn. "
               "Exit status 0 on success, 1 when the run fails, 2 on bad options, 128 + the "
               "signal's number when a signal (Ctrl-C: 130) stops it.");
}

// Returns an empty string when the options fit together, or the reason they don't. It runs after
// parsing, because it compares values, and it sets o.mode, which no option sets directly.
std::string checkHostOptions(HostOptions& o) {
    o.mode = o.window     ? DisplayMode::Window
             : o.headless ? DisplayMode::Headless
                          : DisplayMode::Automatic;
    // Checked up front, so a wrong ending is told before anything is rendered.
    if (!o.video.empty() && !videoFormatFor(o.video)) {
        return "--video: '" + o.video + "' must end in .mp4, .webm or .gif";
    }
    // Frames count from 1, so --still 120 is fine with 120 frames and --still 121 is refused.
    if (o.still && *o.still > o.frames) {
        return "--still " + std::to_string(*o.still) + " is after the last frame (--frames " +
               std::to_string(o.frames) + ")";
    }
    // Comes before the --fullscreen rule on purpose: with --fullscreen --out DIR the mode becomes
    // Headless here, and the next test, which wants Automatic, no longer applies. With none of
    // these options the mode stays Automatic.
    if (o.mode == DisplayMode::Automatic && (o.records() || o.realtime)) {
        o.mode = DisplayMode::Headless;
    }
    if (o.mode == DisplayMode::Automatic && o.fullscreen) {
        o.mode = DisplayMode::Window;
    }
    return {};
}

namespace {

// One line of help, broken at spaces into lines of at most `width` columns where it can be.
// Continued lines start where the line's text does: below an option's description, or at the
// line's own indent.
std::string wrapLine(std::string line, std::size_t width) {
    // In a blank line no such character is found, and min turns that into the line's length.
    const std::size_t lead = std::min(line.find_first_not_of(' '), line.size());
    std::size_t indent = lead;
    // Two spaces in a row after the first word mark where an option's description starts. Lines
    // without an indent are plain text and are not searched.
    const std::size_t gap = lead > 0 ? line.find("  ", lead) : std::string::npos;
    if (gap != std::string::npos && line.find_first_not_of(' ', gap) != std::string::npos) {
        indent = line.find_first_not_of(' ', gap);
    }
    // Fewer than 20 columns would be left for the text, so the description column is given up. At
    // width 40 with descriptions at column 30, continued lines go back to the line's own indent,
    // at most 10.
    if (indent + 20 > width) {
        indent = std::min(lead, width / 4);
    }
    std::string wrapped;
    while (line.size() > width) {
        // A space exactly at width may be the cut, since the text before it then fills the width.
        // A space at or before the indent is no use: cutting there would move no text to the line
        // above.
        std::size_t cut = line.rfind(' ', width);
        if (cut == std::string::npos || cut <= indent) {
            cut = line.find(' ', width); // a word longer than the line stays whole
        }
        const std::size_t next =
            cut == std::string::npos ? std::string::npos : line.find_first_not_of(' ', cut);
        // Only trailing spaces follow, or no space at all, so there is nothing to carry over.
        if (next == std::string::npos) {
            break;
        }
        wrapped += line.substr(0, line.find_last_not_of(' ', cut) + 1) + "\n";
        // The text carried over starts beyond the indent put in front of it, so the line gets
        // shorter each time and the loop ends.
        line = std::string(indent, ' ') + line.substr(next);
    }
    return wrapped + line + "\n";
}

// The columns of the terminal `fd` is, or 80 when it is none.
std::size_t columnsOf(int fd) {
    winsize size{};
    // A terminal may report 0 columns when its size is unknown; that falls back to 80 too, as does
    // output sent to a file or pipe.
    if (::isatty(fd) == 1 && ::ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
        return size.ws_col;
    }
    return 80;
}

// True when --help is asked for anywhere before a "--": it wins over every other argument,
// good or bad.
bool asksForHelp(int argc, const char* const* argv) {
    // Starts after the program's name. Words are compared without regard to the option before
    // them, so a --help in the place of an option's value counts as well.
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--") {
            return false;
        }
        if (arg == "--help" || arg == "-h") {
            return true;
        }
    }
    return false;
}

} // namespace

// Wraps each line by itself, so existing line breaks and blank lines are kept. The result ends in
// a newline even if the text did not.
std::string wrapHelp(const std::string& text, std::size_t width) {
    std::string wrapped;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        wrapped += wrapLine(std::move(line), width);
    }
    return wrapped;
}

// An empty result means the run should go on with options filled in; a number is the exit status
// to leave with: 0 after help or the version, 2 after a bad option.
std::optional<int> parseHostOptions(int argc, const char* const* argv, HostOptions& options) {
    CLI::App app;
    app.name("quillmere");
    addHostOptions(app, options);
    const auto printHelp = [&app] {
        std::fputs(wrapHelp(app.help(), columnsOf(STDOUT_FILENO)).c_str(), stdout);
        return 0;
    };
    // Done before parsing, so help is shown even when another argument would be refused.
    if (asksForHelp(argc, argv)) {
        return printHelp();
    }
    try {
        // The help and version requests are themselves kinds of ParseError in CLI11, so their
        // handlers must stand before the general one, which would report them as bad options.
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        return printHelp();
    } catch (const CLI::CallForAllHelp&) {
        return printHelp();
    } catch (const CLI::CallForVersion& e) {
        // Prints the version text and gives status 0.
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        std::fprintf(stderr, "quillmere: %s (see quillmere --help)\n", e.what());
        return 2;
    }
    // The value alone can't tell a default from the same number typed by the user, so the parser
    // is asked whether --frames appeared.
    options.framesGiven = app.count("--frames") > 0;
    const std::string problem = checkHostOptions(options);
    if (!problem.empty()) {
        std::fprintf(stderr, "quillmere: %s (see quillmere --help)\n", problem.c_str());
        return 2;
    }
    return std::nullopt;
}

} // namespace host
