// SPDX-License-Identifier: MIT
// What quillmere-model's info and validate say of a model file: the module's loader's verdict
// and reason, what the loader read of the file's header, table of contents and block headers,
// and for a file it loads, the counts, the bounding box and whether GL can draw it.
#ifndef QUILLMERE_TOOLS_MODEL_REPORT_H
#define QUILLMERE_TOOLS_MODEL_REPORT_H

#include "assets/modelLayout.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace quillmere::tools {

struct Report {
    std::string path;
    modelformat::FileLayout layout;
    // Empty when the loader loads the file; else its "<check>: <reason>" (mdlLastError's words).
    std::string refusal;
    // For a file the loader loads: why GL cannot draw it (mdlDrawableProblem), or empty.
    std::string drawProblem;

    std::uint32_t vertexCount = 0;
    std::uint32_t indexCount = 0;
    // Over the positions, when they are 3 or more floats per vertex.
    std::optional<std::array<float, 6>> boundingBox; // min x, y, z, max x, y, z

    bool loads() const { return refusal.empty(); }
    bool drawable() const { return loads() && drawProblem.empty(); }
};

Report reportOn(const std::string& path);

// The report `info` prints: header, table of contents, blocks, counts, box and verdict.
std::string describe(const Report& report);
// One line: "<path>: ok (...)", "<path>: refused by <check>: <reason>" or
// "<path>: loads, but cannot be drawn: <problem>".
std::string verdictLine(const Report& report);

} // namespace quillmere::tools

#endif
