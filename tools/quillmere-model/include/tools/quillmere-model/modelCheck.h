// SPDX-License-Identifier: MIT
// Reads a model file the way the module's loader does, check by check, and says in words which
// check refuses it. The loader itself stays silent; this is what users run to find out why.
#ifndef QUILLMERE_TOOLS_MODEL_CHECK_H
#define QUILLMERE_TOOLS_MODEL_CHECK_H

#include "assets/modelFormat.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace quillmere::tools {

struct BlockReport {
    std::uint32_t offset = 0;
    modelformat::BlockHeader header{}; // fields the file lacks read as 0, as the loader reads them
};

struct Inspection {
    std::string path;
    std::uint64_t fileSize = 0;
    std::optional<modelformat::FileHeader> header;
    std::optional<modelformat::TableOfContents> toc;
    // Indexed by modelformat::Block; set for each block whose header could be read.
    std::array<std::optional<BlockReport>, modelformat::kBlockCount> blocks;

    // Empty when every check passes. Otherwise the name of the check that refuses the file
    // ("magic", "texcoord item count", ...) and why, in words.
    std::string failedCheck;
    std::string reason;
    // For a file the loader accepts: why GL cannot draw what it loads (mdlDrawableProblem), or
    // empty when it can.
    std::string drawProblem;

    std::uint32_t vertexCount = 0;
    std::uint32_t indexCount = 0;
    // Over the positions, when they are 3 or more floats per vertex and all present.
    std::optional<std::array<float, 6>> boundingBox; // min x, y, z, max x, y, z

    bool accepted() const { return failedCheck.empty(); }
    bool drawable() const { return accepted() && drawProblem.empty(); }
};

Inspection inspectModelFile(const std::string& path);

// "GL_FLOAT", "GL_UNSIGNED_SHORT", ...; "0x1234" for a type without a GL name.
std::string glTypeName(std::uint32_t type);
const char* blockName(modelformat::Block block);

// The report `info` prints: header, table of contents, blocks, counts, box and verdict.
std::string describe(const Inspection& inspection);
// One line: "<path>: ok (...)", "<path>: refused by <check>: <reason>" or
// "<path>: loads, but cannot be drawn: <problem>".
std::string verdictLine(const Inspection& inspection);

} // namespace quillmere::tools

#endif
