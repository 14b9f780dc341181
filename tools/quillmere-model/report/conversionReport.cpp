// SPDX-License-Identifier: MIT
#include "tools/quillmere-model/conversionReport.h"

#include <string>
#include <vector>

namespace quillmere::tools {
namespace {

// Converts between the model tool's printed output and a ConvertResult, and condenses such a
// result into one line for the user. resultFromToolOutput sorts the printed lines by exit status
// and by the prefixes below; conversionLine joins the message, notes and warnings, then strips the
// program's own folders.
constexpr std::string_view kFailure = "quillmere-model: ";
constexpr std::string_view kWarning = "quillmere-model: warning: ";

// The lines are views into text, so they must not outlive it. A final newline adds no empty line,
// but blank lines inside are kept: "a\n\nb\n" gives "a", "" and "b".
std::vector<std::string_view> linesOf(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        lines.push_back(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
    return lines;
}

void eraseAll(std::string& text, const std::string& what) {
    // An empty string is found at every position and erases nothing, so without the check the loop
    // would never end.
    for (std::size_t at = text.find(what); !what.empty() && at != std::string::npos;
         at = text.find(what, at)) {
        text.erase(at, what.size());
    }
}

} // namespace

ConvertResult resultFromToolOutput(int exitStatus, std::string_view out, std::string_view err) {
    const bool succeeded = exitStatus == 0;
    ConvertResult result;
    result.ok = succeeded;
    const std::vector<std::string_view> printed = linesOf(out);
    for (std::string_view line : linesOf(err)) {
        // Warnings must be tested first, because their prefix begins with the failure prefix. If
        // several failure lines follow, the last one becomes the message.
        if (line.starts_with(kWarning)) {
            result.warnings.emplace_back(line.substr(kWarning.size()));
        } else if (!succeeded && line.starts_with(kFailure)) {
            result.message = line.substr(kFailure.size());
        }
    }
    if (succeeded && !printed.empty()) {
        result.message = printed.front();
        result.notes.assign(printed.begin() + 1, printed.end());
    }
    if (!succeeded && result.message.empty()) {
        result.message = "the model tool ended with status " + std::to_string(exitStatus) +
                         " without saying why";
    }
    return result;
}

bool isToolProgressLine(std::string_view line) {
    // One test rules out warnings too, as they share this prefix.
    return !line.starts_with(kFailure);
}

std::string conversionLine(const ConvertResult& result, const std::string& mesh,
                           const std::vector<std::string>& folders) {
    std::string line;
    if (result.ok) {
        // "wrote <folder>/<name>.model: 24 vertices, 12 triangles, 584 bytes": the counts.
        std::string what = result.message;
        const std::size_t counts = what.find(".model: ");
        if (what.starts_with("wrote ") && counts != std::string::npos) {
            // 8 is the length of ".model: ", so "wrote out/cube.model: 24 vertices" becomes "24
            // vertices".
            what.erase(0, counts + 8);
        }
        line = "converted " + mesh + ": " + what;
        for (const std::string& note : result.notes) {
            // A list under a note (an atlas's looks, indented a line each) follows it.
            const std::size_t text = note.find_first_not_of(' ');
            const bool listed = text != 0 && text != std::string::npos;
            // After "atlas:", the note "  a.png" gives "atlas: a.png"; a second indented note is
            // joined with "; " because the line no longer ends in a colon. A note of spaces alone
            // is kept whole.
            line += (listed && line.ends_with(':') ? " " : "; ") + note.substr(listed ? text : 0);
        }
        for (const std::string& warning : result.warnings) {
            line += "; warning: " + warning;
        }
    } else {
        line = result.message;
    }
    for (std::string folder : folders) {
        // The closing slash keeps "/tmp/out" from matching inside "/tmp/output/a.png". An empty
        // folder stays empty, so it can't turn into "/" and strip every slash.
        if (!folder.empty() && folder.back() != '/') {
            folder += '/';
        }
        eraseAll(line, folder);
    }
    return line;
}

} // namespace quillmere::tools
