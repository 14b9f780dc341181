// SPDX-License-Identifier: MIT
// The manners the project's programs share on the command line: one exit status for bad usage,
// messages prefixed with the program's name, help that wins over every other argument and fits
// the terminal, a version flag, and a mistyped command answered with the nearest one.
#ifndef QUILLMERE_COMMON_COMMAND_LINE_H
#define QUILLMERE_COMMON_COMMAND_LINE_H

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace CLI {
class App;
}

namespace quillmere::common {

// Exit statuses: a run that failed, and a command line that was refused before anything ran.
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

// `text` with every line longer than `width` columns broken at spaces, continued lines starting
// where the line's text does (below an option's description, or at the line's own indent).
std::string wrapHelp(const std::string& text, std::size_t width);

// The columns of the terminal `fd` is, or 80 when it is none.
std::size_t terminalColumns(int fd);

// True when --help or -h comes anywhere before a "--".
bool asksForHelp(int argc, const char* const* argv);

// Of `candidates`, the one `word` most likely meant (a few letters wrong, missing, swapped or
// too many, or the start of it), or "" when none is near enough.
std::string nearestWord(std::string_view word, const std::vector<std::string>& candidates);

// Parses argv with `app`, whose name() is the program's name. Help, which wins over any other
// argument, goes to stdout wrapped to the terminal (the help of the subcommand named before
// it, if any); --version prints the version (when the app has the flag). A command line the app
// refuses gives one line on stderr, "<name>: <why> (see <name> --help)". An app that requires
// a subcommand gets one named, or is told the nearest to the word given. Returns the status to
// exit with when the program should not go on (0 after help or version, kExitUsage after a
// refusal), or nothing to go on.
std::optional<int> parseCommandLine(CLI::App& app, int argc, const char* const* argv);

// Prints "<program>: <message>" on stderr and returns kExitFailure.
int failWith(std::string_view program, const std::string& message);

} // namespace quillmere::common

#endif
