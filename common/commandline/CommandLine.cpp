// SPDX-License-Identifier: MIT
#include "common/CommandLine.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <sstream>
#include <sys/ioctl.h>
#include <unistd.h>

namespace quillmere::common {
namespace {

// One line of help, broken at spaces into lines of at most `width` columns where it can be.
// Continued lines start where the line's text does: below an option's description, or at the
// line's own indent.
std::string wrapLine(std::string line, std::size_t width) {
    const std::size_t lead = std::min(line.find_first_not_of(' '), line.size());
    std::size_t indent = lead;
    // A line that starts in column 0, such as a heading, has no description column, so it
    // continues at column 0. For "  --out FILE    Where to write" lead is 2, the gap starts at 12
    // and indent becomes 16.
    const std::size_t gap = lead > 0 ? line.find("  ", lead) : std::string::npos;
    if (gap != std::string::npos && line.find_first_not_of(' ', gap) != std::string::npos) {
        indent = line.find_first_not_of(' ', gap);
    }
    // With fewer than 20 columns left for text, the description column is given up: at width 40 an
    // indent of 30 falls back to the line's own lead, at most 10. Adding to indent rather than
    // subtracting from width keeps the unsigned arithmetic from wrapping.
    if (indent + 20 > width) {
        indent = std::min(lead, width / 4);
    }
    std::string wrapped;
    while (line.size() > width) {
        // The search includes index `width` itself, since a space there leaves exactly `width`
        // columns before it.
        std::size_t cut = line.rfind(' ', width);
        // A space at or before indent is no use as a break: the rest would be indented again and
        // the line would not get shorter.
        if (cut == std::string::npos || cut <= indent) {
            cut = line.find(' ', width); // a word longer than the line stays whole
        }
        const std::size_t next =
            cut == std::string::npos ? std::string::npos : line.find_first_not_of(' ', cut);
        // Nothing but spaces follows, or there is no space at all, so the remainder goes out as it
        // is, even if too long.
        if (next == std::string::npos) {
            break;
        }
        wrapped += line.substr(0, line.find_last_not_of(' ', cut) + 1) + "\n";
        line = std::string(indent, ' ') + line.substr(next);
    }
    return wrapped + line + "\n";
}

// Edits (a letter changed, added, dropped, or two neighbours swapped) from a to b.
std::size_t editDistance(std::string_view a, std::string_view b) {
    // d[i][j] is the cost of turning the first i letters of a into the first j of b, so row and
    // column 0 are pure drops and additions.
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i) {
        d[i][0] = i;
    }
    for (std::size_t j = 0; j <= b.size(); ++j) {
        d[0][j] = j;
    }
    for (std::size_t i = 1; i <= a.size(); ++i) {
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t change = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
            // Two neighbours swapped count as one edit instead of two: for "biuld" and "build",
            // d[3][3] becomes d[1][1] + 1 = 1.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
            }
        }
    }
    return d[a.size()][b.size()];
}

void printHelp(const std::string& text) {
    std::fputs(wrapHelp(text, terminalColumns(STDOUT_FILENO)).c_str(), stdout);
}

// The subcommand of `app` called `word`, or null.
CLI::App* subcommandNamed(CLI::App& app, std::string_view word) {
    // The filter that accepts everything makes CLI11 list all registered subcommands; without a
    // filter it lists those already parsed, and this runs before parsing. check_name also accepts
    // aliases.
    for (CLI::App* sub : app.get_subcommands([](CLI::App*) { return true; })) {
        if (sub->check_name(std::string(word))) {
            return sub;
        }
    }
    return nullptr;
}

// The first argument that is not an option, before any "--": where a subcommand is named.
std::optional<std::string_view> firstWord(int argc, const char* const* argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--") {
            return std::nullopt;
        }
        if (!arg.starts_with('-')) {
            return arg;
        }
    }
    return std::nullopt;
}

bool hasArgument(int argc, const char* const* argv, std::string_view wanted) {
    for (int i = 1; i < argc && std::string_view(argv[i]) != "--"; ++i) {
        if (argv[i] == wanted) {
            return true;
        }
    }
    return false;
}

int refuse(const CLI::App& app, const CLI::App* sub, const std::string& why) {
    // The hint names the subcommand's own help when one is known, as in "tool build --help".
    const std::string helpOf = app.get_name() + (sub ? " " + sub->get_name() : "");
    std::fprintf(stderr, "%s: %s (see %s --help)\n", app.get_name().c_str(), why.c_str(),
                 helpOf.c_str());
    return kExitUsage;
}

// Checks the subcommand word of an app that needs one. Returns the status to leave with when
// there is none or it names no subcommand.
std::optional<int> checkSubcommand(CLI::App& app, int argc, const char* const* argv,
                                   CLI::App*& named) {
    std::vector<std::string> names;
    for (CLI::App* sub : app.get_subcommands([](CLI::App*) { return true; })) {
        names.push_back(sub->get_name());
    }
    std::string list;
    for (const std::string& name : names) {
        list += (list.empty() ? "" : ", ") + name;
    }
    const std::optional<std::string_view> word = firstWord(argc, argv);
    if (!word) {
        // Options alone: --version is answered by the parser, one not known is named.
        for (int i = 1; i < argc; ++i) {
            const std::string arg = argv[i];
            if (arg == "--") {
                break;
            }
            // Only the part before '=' is looked up, so "--level=3" is checked as "--level";
            // without '=' find gives npos and the whole argument is kept.
            if (app.get_option_no_throw(arg.substr(0, arg.find('='))) == nullptr) {
                return refuse(app, nullptr, "unknown option " + arg);
            }
        }
        // `named` stays null here, which parseCommandLine relies on to word the parser's
        // RequiredError as a missing command.
        if (argc > 1) {
            return std::nullopt;
        }
        return refuse(app, nullptr, "a command is needed: " + list);
    }
    named = subcommandNamed(app, *word);
    if (named != nullptr) {
        return std::nullopt;
    }
    const std::string nearest = nearestWord(*word, names);
    if (!nearest.empty()) {
        return refuse(app, nullptr,
                      "'" + std::string(*word) + "' is not a command; did you mean '" + nearest +
                          "'?");
    }
    return refuse(app, nullptr,
                  "'" + std::string(*word) + "' is not a command; the commands are " + list);
}

} // namespace

std::string wrapHelp(const std::string& text, std::size_t width) {
    std::string wrapped;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        // getline drops the newline and wrapLine puts one back, so blank lines survive and the
        // last line always ends with one.
        wrapped += wrapLine(std::move(line), width);
    }
    return wrapped;
}

std::size_t terminalColumns(int fd) {
    winsize size{};
    // A terminal can report zero columns when its size is not set; that is treated as unknown,
    // like a failed ioctl.
    if (::isatty(fd) == 1 && ::ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
        return size.ws_col;
    }
    return 80;
}

bool asksForHelp(int argc, const char* const* argv) {
    return hasArgument(argc, argv, "--help") || hasArgument(argc, argv, "-h");
}

std::string nearestWord(std::string_view word, const std::vector<std::string>& candidates) {
    // An empty word is the start of every candidate, so a sole candidate would otherwise be
    // returned for it.
    if (word.empty()) {
        return {};
    }
    std::string best;
    std::size_t bestDistance = 0;
    std::size_t prefixed = 0;
    std::string prefixOf;
    for (const std::string& candidate : candidates) {
        if (candidate.starts_with(word)) {
            ++prefixed;
            prefixOf = candidate;
        }
        const std::size_t distance = editDistance(word, candidate);
        // Near: at most two edits, and fewer than half the word's letters.
        if (distance <= 2 && 2 * distance < candidate.size() &&
            (best.empty() || distance < bestDistance)) {
            best = candidate;
            bestDistance = distance;
        }
    }
    // The start of a word counts only when nothing was near and it fits one candidate: "inst" is
    // three edits from "install" but still finds it, unless "instance" is there too.
    if (best.empty() && prefixed == 1) {
        return prefixOf;
    }
    return best;
}

std::optional<int> parseCommandLine(CLI::App& app, int argc, const char* const* argv) {
    const bool needsSubcommand = app.get_require_subcommand_min() > 0;
    // Answered before any checking or parsing, so a missing or wrong argument elsewhere cannot
    // turn a request for help into a refusal.
    if (asksForHelp(argc, argv)) {
        const std::optional<std::string_view> word = firstWord(argc, argv);
        CLI::App* sub = word ? subcommandNamed(app, *word) : nullptr;
        // Passing the program's name makes the usage line show it before the subcommand's.
        printHelp(sub ? sub->help(app.get_name()) : app.help());
        return 0;
    }
    CLI::App* named = nullptr;
    // Runs ahead of the parser so that a mistyped command gets the nearest-word answer rather than
    // CLI11's own error.
    if (needsSubcommand) {
        if (auto status = checkSubcommand(app, argc, argv, named)) {
            return status;
        }
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        printHelp(app.help());
        return 0;
    } catch (const CLI::CallForAllHelp&) {
        printHelp(app.help());
        return 0;
    } catch (const CLI::CallForVersion& e) {
        // exit() prints the version text and gives back the exception's status, 0.
        return app.exit(e);
    } catch (const CLI::RequiredError& e) {
        // CLI11 says "A subcommand is required" when options came without one.
        if (needsSubcommand && named == nullptr) {
            return refuse(app, nullptr, "a command is needed");
        }
        return refuse(app, named, e.what());
    } catch (const CLI::ParseError& e) {
        return refuse(app, named, e.what());
    }
    return std::nullopt;
}

int failWith(std::string_view program, const std::string& message) {
    // A string_view need not end in a null byte, so the length is passed along with the pointer.
    std::fprintf(stderr, "%.*s: %s\n", static_cast<int>(program.size()), program.data(),
                 message.c_str());
    return kExitFailure;
}

} // namespace quillmere::common
