// SPDX-License-Identifier: MIT
#include "tools/quillmere-model/modelReport.h"

#include "assets/modelProblems.h"
#include "assets/modelUtil.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>

namespace quillmere::tools {

namespace fmt = modelformat;

namespace {

// Loads a model file once and turns the outcome into text, either a full description or a single
// line. reportOn gathers the results in a Report: the layout, then either a refusal or the counts,
// bounds and a possible drawing problem. describe and verdictLine read only that Report, so the
// model can be freed before they run. Layout parts that are absent are skipped, so a refused file
// is still described as far as its layout is known.
std::string format(const char* f, auto... args) {
    // Holds 511 characters and the terminator; snprintf cuts anything longer. Text of open length,
    // such as paths and refusals, is streamed instead.
    char buf[512];
    std::snprintf(buf, sizeof buf, f, args...);
    return buf;
}

// The loader has checked that the positions hold numVertices of positionSize floats.
std::optional<std::array<float, 6>> boundingBox(const demoModelRec& m) {
    if (m.positionType != fmt::kGLFloat || m.positionSize < 3 || m.numVertices == 0) {
        return std::nullopt;
    }
    std::array<float, 6> box{1e30f, 1e30f, 1e30f, -1e30f, -1e30f, -1e30f};
    for (std::uint32_t v = 0; v < m.numVertices; ++v) {
        for (std::size_t c = 0; c < 3; ++c) {
            float f;
            // The stride is positionSize floats, so a fourth component is stepped over: with
            // positionSize 4, vertex 2's y is at byte (2 * 4 + 1) * 4 = 36. memcpy reads it
            // whatever its alignment.
            std::memcpy(&f, m.positions + (std::size_t{v} * m.positionSize + c) * 4, 4);
            // The running bound goes first: a NaN compares false, so min and max then keep the
            // bound they had.
            box[c] = std::min(box[c], f);
            box[c + 3] = std::max(box[c + 3], f);
        }
    }
    return box;
}

void describeHeader(std::ostringstream& s, const fmt::FileHeader& header) {
    std::string printable;
    // strnlen bounds the read, as the magic may have no terminator within its field.
    for (char c : std::string(header.magic, strnlen(header.magic, fmt::kMagicLength + 1))) {
        printable += (c >= 0x20 && c < 0x7f) ? c : '?';
    }
    s << "magic: \"" << printable << "\"\n";
    s << "version: " << header.versionMajor << "." << header.versionMinor << "\n";
}

void describeBlocks(std::ostringstream& s, const fmt::FileLayout& layout) {
    s << "table of contents: blockHeaderSize " << layout.toc->blockHeaderSize << "\n";
    s << format("  %-9s %10s  %-18s %10s %10s %10s\n", "block", "offset", "type", "components",
                "items", "bytes");
    for (int b = 0; b < fmt::kBlockCount; ++b) {
        const auto block = static_cast<fmt::Block>(b);
        const std::uint32_t offset = fmt::blockOffset(*layout.toc, block);
        const auto& h = layout.blocks[static_cast<std::size_t>(b)];
        // An absent block header still gets a row, because its offset comes from the table of
        // contents and shows where the file falls short.
        if (!h) {
            s << format("  %-9s %10u  (header past the end of the file)\n", fmt::blockName(block),
                        offset);
            continue;
        }
        std::string components =
            block == fmt::Block::Element ? "-" : std::to_string(h->componentCount);
        s << format("  %-9s %10u  %-18s %10s %10u %10d\n", fmt::blockName(block), offset,
                    fmt::glTypeName(h->dataType).text, components.c_str(), h->itemCount,
                    h->dataSize);
    }
}

void describeVerdict(std::ostringstream& s, const Report& r) {
    if (!r.loads()) {
        s << "loader: refuses the file: " << r.refusal << "\n";
        return;
    }
    s << "vertices: " << r.vertexCount << "\n";
    s << "triangles: " << r.indexCount / 3 << "\n";
    if (r.boundingBox) {
        const auto& b = *r.boundingBox;
        s << format("bounding box: (%g, %g, %g) to (%g, %g, %g)\n", b[0], b[1], b[2], b[3], b[4],
                    b[5]);
    }
    s << "loader: accepts the file\n";
    if (!r.drawProblem.empty()) {
        s << "GL: cannot draw it: " << r.drawProblem << "\n";
    }
}

} // namespace

Report reportOn(const std::string& path) {
    Report r;
    r.path = path;
    fmt::Problem problem;
    // The deleter frees the model on every return. r.layout goes to the loader directly, so
    // whatever it filled in stays in the report after a refusal.
    std::unique_ptr<demoModelRec, decltype(&mdlDestroyModel)> model(
        fmt::loadModel(path.c_str(), problem, r.layout), &mdlDestroyModel);
    if (model == nullptr) {
        r.refusal = fmt::lineOf(problem).text;
        return r;
    }
    r.vertexCount = model->numVertices;
    r.indexCount = model->numElements;
    r.boundingBox = boundingBox(*model);
    // Null means no problem and leaves drawProblem empty, which is how both writers recognise a
    // drawable model.
    if (const char* drawProblem = mdlDrawableProblem(model.get())) {
        r.drawProblem = drawProblem;
    }
    return r;
}

std::string describe(const Report& r) {
    std::ostringstream s;
    s << "file: " << r.path;
    if (r.layout.fileSize) {
        s << " (" << *r.layout.fileSize << " bytes)";
    }
    s << "\n";
    if (r.layout.header) {
        describeHeader(s, *r.layout.header);
    }
    if (r.layout.toc) {
        describeBlocks(s, r.layout);
    }
    describeVerdict(s, r);
    return s.str();
}

std::string verdictLine(const Report& r) {
    // Refusal is tested first, since the counts and drawProblem are set only once a model has
    // loaded.
    if (!r.loads()) {
        return r.path + ": refused by " + r.refusal;
    }
    if (!r.drawProblem.empty()) {
        return r.path + ": loads, but cannot be drawn: " + r.drawProblem;
    }
    return r.path + ": ok (" + std::to_string(r.vertexCount) + " vertices, " +
           std::to_string(r.indexCount / 3) + " triangles)";
}

} // namespace quillmere::tools
