// SPDX-License-Identifier: MIT
#include "tools/quillmere-model/modelCheck.h"

#include "assets/modelProblems.h"
#include "assets/regularFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <type_traits>
#include <vector>

namespace quillmere::tools {

namespace fmt = modelformat;

namespace {

// Text longer than 511 characters is cut off by snprintf, not written past the buffer. The
// arguments go through C varargs, so their types must match the conversions in f.
std::string format(const char* f, auto... args) {
    char buf[512];
    std::snprintf(buf, sizeof buf, f, args...);
    return buf;
}

// Runs the checks over the file's bytes in a fixed order and stops at the first that fails.
// Results go into out_ as they are found, so a refused file still shows the headers read before
// the refusal.
class Checker {
public:
    // size_ is taken from the member bytes_, since the parameter has been moved from by then. This
    // relies on bytes_ being declared before size_.
    Checker(Inspection& out, std::vector<std::uint8_t> bytes)
        : out_(out), bytes_(std::move(bytes)), size_(bytes_.size()) {}

    // Takes the words the loader uses for the same refusal.
    template <typename... Args>
    bool refuse(void (*words)(fmt::Problem&, Args...), std::type_identity_t<Args>... args) {
        // Args is deduced from words alone, so the arguments convert to the types it declares. The
        // result is false in every case, which lets a check end with return refuse(...).
        fmt::Problem p;
        words(p, args...);
        out_.failedCheck = p.check;
        out_.reason = p.reason;
        return false;
    }

    // Does no bounds check: the caller must have shown that offset + n lies within size_. memcpy
    // is used because a block may start at an offset that is not aligned for its type.
    void copy(std::uint64_t offset, void* dst, std::size_t n) const {
        std::memcpy(dst, bytes_.data() + offset, n);
    }

    bool run() {
        if (size_ < fmt::kFileHeaderSize)
            return refuse(fmt::problem::fileHeaderShort, size_);
        fmt::FileHeader h{};
        copy(0, &h, sizeof h);
        // Stored before the magic and version are checked, so the report can show what a refused
        // file has there.
        out_.header = h;
        // The loop runs one step past the magic's letters, because the byte after them must be
        // zero.
        for (std::size_t i = 0; i <= fmt::kMagicLength; ++i) {
            auto found = static_cast<unsigned char>(h.magic[i]);
            if (i == fmt::kMagicLength ? found != 0
                                       : found != static_cast<unsigned char>(fmt::kMagic[i]))
                return refuse(fmt::problem::magic, i, found);
        }
        if (!fmt::versionAccepted(h.versionMajor, h.versionMinor))
            return refuse(fmt::problem::version, h.versionMajor, h.versionMinor);
        if (size_ < fmt::kTableOfContentsOffset + fmt::kTableOfContentsSize)
            return refuse(fmt::problem::tableOfContentsShort, size_);
        fmt::TableOfContents toc{};
        copy(fmt::kTableOfContentsOffset, &toc, sizeof toc);
        out_.toc = toc;
        // The loop below copies this many bytes into a BlockHeader, so a larger size must be
        // refused first.
        if (toc.blockHeaderSize > fmt::kBlockHeaderSize)
            return refuse(fmt::problem::blockHeaderSize, toc.blockHeaderSize);
        bhs_ = toc.blockHeaderSize;
        // Indexed by fmt::Block: element, position, texcoord, normal. The sums with bhs_ are made
        // in 64 bits, so an offset near the 32-bit limit cannot wrap round and seem to fit.
        const std::uint32_t offsets[] = {toc.elementBlockOffset, toc.positionBlockOffset,
                                         toc.texcoordBlockOffset, toc.normalBlockOffset};
        // Every block header the file holds is shown, even past the one that refuses it.
        for (int b = 0; b < fmt::kBlockCount; ++b)
            if (std::uint64_t(offsets[b]) + bhs_ <= size_) {
                BlockReport r;
                r.offset = offsets[b];
                copy(offsets[b], &r.header, bhs_);
                out_.blocks[size_t(b)] = r;
            }

        // Must come before blocks[0] is dereferenced: blockFits refuses when the loop above left
        // that entry empty.
        if (!blockFits(fmt::Block::Element, offsets[0]))
            return false;
        const fmt::BlockHeader& e = out_.blocks[0]->header;
        out_.indexCount = e.itemCount;
        std::uint64_t data = std::uint64_t(offsets[0]) + bhs_;
        std::uint32_t indexType = e.dataType;
        if (e.dataType == fmt::kGLUnsignedInt) {
            if (4ULL * e.itemCount > std::uint64_t(e.dataSize))
                return refuse(fmt::problem::shortIndices32, e.itemCount, e.dataSize);
            for (std::uint32_t i = 0; i < e.itemCount; ++i) {
                std::uint32_t v;
                copy(data + 4ULL * i, &v, 4);
                // 65534 is the largest index that passes; 65535 and above are refused, as the
                // indices count as 16-bit from here on.
                if (v >= 0xFFFF)
                    return refuse(fmt::problem::index32TooLarge, i, v);
                indices_.push_back(v);
            }
            // Sends converted 32-bit indices through the same range check as 16-bit ones below.
            indexType = fmt::kGLUnsignedShort;
        } else {
            std::uint64_t need = 1ULL * e.itemCount * fmt::componentByteSize(e.dataType);
            if (need > std::uint64_t(e.dataSize))
                return refuse(fmt::problem::shortIndices, e.itemCount, e.dataType, need,
                              e.dataSize);
            // Only indices of a known unsigned type name vertices; others are left to GL.
            if (e.dataType == fmt::kGLUnsignedShort)
                for (std::uint32_t i = 0; i < e.itemCount; ++i) {
                    std::uint16_t v;
                    copy(data + 2ULL * i, &v, 2);
                    indices_.push_back(v);
                }
            else if (e.dataType == fmt::kGLUnsignedByte)
                indices_.assign(bytes_.begin() + long(data),
                                bytes_.begin() + long(data + e.itemCount));
        }

        // The order matters: longEnough reads the stored header and takes dataSize as not
        // negative, both of which blockFits establishes.
        if (!blockFits(fmt::Block::Position, offsets[1]) || !longEnough(fmt::Block::Position))
            return false;
        const fmt::BlockHeader& p = out_.blocks[1]->header;
        out_.vertexCount = p.itemCount;
        for (auto b : {fmt::Block::Texcoord, fmt::Block::Normal}) {
            if (!blockFits(b, offsets[int(b)]))
                return false;
            const fmt::BlockHeader& a = out_.blocks[size_t(b)]->header;
            // One index picks the position, texture coordinate and normal together, so the three
            // counts must be equal.
            if (a.itemCount != p.itemCount)
                return refuse(fmt::problem::itemCount, b, a.itemCount, p.itemCount);
            if (!longEnough(b))
                return false;
        }
        // Waits until here because the vertex count comes from the position block. With 4
        // vertices, indices 0 to 3 pass and 4 is refused.
        if (indexType == fmt::kGLUnsignedShort || indexType == fmt::kGLUnsignedByte) {
            for (std::size_t i = 0; i < indices_.size(); ++i)
                if (indices_[i] >= p.itemCount)
                    return refuse(fmt::problem::indexRange, i, indices_[i], p.itemCount);
        } else if (e.itemCount > 0 && p.itemCount == 0) {
            // Indices of a type GL does not draw with are not read, but still need a vertex.
            return refuse(fmt::problem::noVertices, e.itemCount);
        }
        boundingBox(offsets[1]);
        return true;
    }

private:
    // Checks that the block's header was read and that its data ends within the file. At offset
    // 100, with a 20-byte header and 72 bytes of data, the end is 192: a file of 192 bytes passes,
    // one of 191 does not.
    bool blockFits(fmt::Block b, std::uint32_t offset) {
        if (!out_.blocks[size_t(b)])
            return refuse(fmt::problem::blockHeaderPastEnd, b, offset, bhs_, size_);
        const fmt::BlockHeader& h = out_.blocks[size_t(b)]->header;
        // Tested before the cast below, which would turn a negative size into a huge one.
        if (h.dataSize < 0)
            return refuse(fmt::problem::negativeDataSize, b, h.dataSize);
        std::uint64_t end = std::uint64_t(offset) + bhs_ + std::uint64_t(h.dataSize);
        if (end > size_)
            return refuse(fmt::problem::dataPastEnd, b, h.dataSize, std::uint64_t(offset) + bhs_,
                          size_);
        return true;
    }

    // Checks that dataSize covers every item; spare bytes after them are allowed. Four items of
    // three 4-byte floats need 48 bytes. Call it only after blockFits has passed for the same
    // block.
    bool longEnough(fmt::Block b) {
        const fmt::BlockHeader& h = out_.blocks[size_t(b)]->header;
        unsigned long long need = 0;
        if (__builtin_mul_overflow(1ULL * h.itemCount * h.componentCount,
                                   1ULL * fmt::componentByteSize(h.dataType), &need))
            return refuse(fmt::problem::attributeOverflow, b, h);
        if (need > static_cast<unsigned long long>(h.dataSize))
            return refuse(fmt::problem::attributeShort, b, h, need);
        return true;
    }

    // Leaves the box unset when positions are not floats, have fewer than three components or are
    // absent. Reading needs no further checks, as longEnough has covered every item.
    void boundingBox(std::uint32_t offset) {
        const fmt::BlockHeader& p = out_.blocks[1]->header;
        if (p.dataType != fmt::kGLFloat || p.componentCount < 3 || p.itemCount == 0)
            return;
        // The lows start high and the highs low, so the first ordinary vertex replaces both.
        std::array<float, 6> box{1e30f, 1e30f, 1e30f, -1e30f, -1e30f, -1e30f};
        std::uint64_t data = std::uint64_t(offset) + bhs_;
        for (std::uint32_t v = 0; v < p.itemCount; ++v)
            for (int c = 0; c < 3; ++c) {
                float f;
                // Items are packed without gaps, and components after the third are skipped. For v
                // = 2, c = 1 and three components the offset is (2 * 3 + 1) * 4 = 28.
                copy(data + (1ULL * v * p.componentCount + std::uint64_t(c)) * 4, &f, 4);
                // With the box value as first argument, a NaN coordinate compares false and leaves
                // the box as it was.
                box[size_t(c)] = std::min(box[size_t(c)], f);
                box[size_t(c) + 3] = std::max(box[size_t(c) + 3], f);
            }
        out_.boundingBox = box;
    }

    Inspection& out_;
    std::vector<std::uint8_t> bytes_;
    std::uint64_t size_;
    std::uint32_t bhs_ = 0;
    // Widened to 32 bits whatever the stored type; stays empty for types whose indices are not
    // read.
    std::vector<std::uint32_t> indices_;
};

} // namespace

const char* blockName(fmt::Block block) {
    return modelformat::blockName(block);
}

std::string glTypeName(std::uint32_t type) {
    return fmt::glTypeName(type).text;
}

Inspection inspectModelFile(const std::string& path) {
    Inspection out;
    out.path = path;
    // The counterpart of Checker::refuse for failures that come before there are bytes to check;
    // it returns a copy of out as filled so far.
    auto refuseOpen = [&out](auto words, auto... args) {
        fmt::Problem p;
        words(p, args...);
        out.failedCheck = p.check;
        out.reason = p.reason;
        return out;
    };
    assets::RegularFile file(path.c_str());
    // Asked before isOpen, so that such a path is reported as not regular and not as a failed
    // open.
    if (file.notRegular())
        return refuseOpen(fmt::problem::notRegular);
    if (!file.isOpen())
        return refuseOpen(fmt::problem::cannotOpen, file.error());
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(file.size()));
    long long got = file.read(0, bytes.data(), bytes.size());
    if (got < 0)
        return refuseOpen(fmt::problem::cannotRead);
    // A read may give fewer bytes than the size announced; the checks must see only those that
    // arrived.
    bytes.resize(static_cast<std::size_t>(got));
    // Has to precede the move into Checker, which takes the bytes away.
    out.fileSize = bytes.size();
    // The returned bool is not needed, as refuse has already written the failure into out.
    Checker(out, std::move(bytes)).run();
    return out;
}

// Prints whichever parts of the inspection are filled, so a refused file is described as far as it
// was read.
std::string describe(const Inspection& in) {
    std::ostringstream s;
    s << "file: " << in.path;
    if (in.failedCheck != "open")
        s << " (" << in.fileSize << " bytes)";
    s << "\n";
    if (in.header) {
        // The magic may lack its terminating zero in a refused file, so strnlen limits the length.
        std::string magic(in.header->magic, strnlen(in.header->magic, fmt::kMagicLength + 1));
        std::string printable;
        // Control bytes and those from 0x7f up become question marks, which keeps them from
        // reaching a terminal.
        for (char c : magic)
            printable += (c >= 0x20 && c < 0x7f) ? c : '?';
        s << "magic: \"" << printable << "\"\n";
        s << "version: " << in.header->versionMajor << "." << in.header->versionMinor << "\n";
    }
    if (in.toc) {
        s << "table of contents: blockHeaderSize " << in.toc->blockHeaderSize << "\n";
        const std::uint32_t offsets[] = {in.toc->elementBlockOffset, in.toc->positionBlockOffset,
                                         in.toc->texcoordBlockOffset, in.toc->normalBlockOffset};
        s << format("  %-9s %10s  %-18s %10s %10s %10s\n", "block", "offset", "type", "components",
                    "items", "bytes");
        for (int b = 0; b < fmt::kBlockCount; ++b) {
            const auto& r = in.blocks[size_t(b)];
            const char* name = modelformat::blockName(fmt::Block(b));
            if (!r) {
                s << format("  %-9s %10u  (header past the end of the file)\n", name, offsets[b]);
                continue;
            }
            // The checks use no component count for indices, so the element row shows a dash.
            std::string comps = b == 0 ? "-" : std::to_string(r->header.componentCount);
            s << format("  %-9s %10u  %-18s %10s %10u %10d\n", name, r->offset,
                        glTypeName(r->header.dataType).c_str(), comps.c_str(), r->header.itemCount,
                        r->header.dataSize);
        }
    }
    if (in.accepted()) {
        s << "vertices: " << in.vertexCount << "\n";
        // Whole triangles only: 7 indices count as 2.
        s << "triangles: " << in.indexCount / 3 << "\n";
        if (in.boundingBox) {
            const auto& b = *in.boundingBox;
            s << format("bounding box: (%g, %g, %g) to (%g, %g, %g)\n", b[0], b[1], b[2], b[3],
                        b[4], b[5]);
        }
        s << "loader: accepts the file\n";
        if (!in.drawProblem.empty())
            s << "GL: cannot draw it: " << in.drawProblem << "\n";
    } else {
        s << "loader: refuses the file: " << in.failedCheck << ": " << in.reason << "\n";
    }
    return s.str();
}

// The draw problem is tested first, because a file that has one is accepted too and would
// otherwise be called ok. An accepted file with 24 vertices and 36 indices gives "ok (24 vertices,
// 12 triangles)".
std::string verdictLine(const Inspection& in) {
    if (in.accepted() && !in.drawProblem.empty())
        return in.path + ": loads, but cannot be drawn: " + in.drawProblem;
    if (in.accepted())
        return in.path + ": ok (" + std::to_string(in.vertexCount) + " vertices, " +
               std::to_string(in.indexCount / 3) + " triangles)";
    return in.path + ": refused by " + in.failedCheck + ": " + in.reason;
}

} // namespace quillmere::tools
