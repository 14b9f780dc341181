// SPDX-License-Identifier: MIT
// What a conversion said, as the programs that convert a user's mesh on the way to showing it
// (the host's --model, the page) tell it: in one line, naming the mesh as the user knows it.
// The host runs `quillmere-model convert` and reads what it printed; the page calls the
// converter itself. Either way the same words come out.
#ifndef QUILLMERE_TOOLS_CONVERSION_REPORT_H
#define QUILLMERE_TOOLS_CONVERSION_REPORT_H

#include "tools/quillmere-model/modelConvert.h"

#include <string>
#include <string_view>
#include <vector>

namespace quillmere::tools {

// The result `quillmere-model convert` printed: on success (`exitStatus` 0) its summary and
// notes on standard output, one a line, and its warnings on standard error ("quillmere-model:
// warning: ..."); on failure its message on standard error ("quillmere-model: ..."). Lines of
// progress on standard error are not part of it.
ConvertResult resultFromToolOutput(int exitStatus, std::string_view out, std::string_view err);

// Whether a line the tool printed on standard error is one of progress (neither a warning nor
// its failure).
bool isToolProgressLine(std::string_view line);

// The one line: "converted <mesh>: <vertices, triangles>; <each note>; warning: <each warning>",
// or, for a failure, its message. Files in `folders` (the program's own: where it converts into,
// where it put the user's files) are named by their file names alone.
std::string conversionLine(const ConvertResult& result, const std::string& mesh,
                           const std::vector<std::string>& folders);

} // namespace quillmere::tools

#endif
