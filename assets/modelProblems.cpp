// SPDX-License-Identifier: MIT
#include "assets/modelProblems.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace quillmere::modelformat {
namespace {

// Turns each refusal of a model file into a check name and a sentence with the numbers that
// failed. The functions in namespace problem only word a verdict the loader has already reached;
// they test nothing themselves. Each goes through set, which overwrites both texts and cuts what
// does not fit, so the last call on a Problem wins. Names of blocks and GL types come from helpers
// that return literals or small structs by value, so nothing is shared between calls. lineOf joins
// the two texts afterwards.
__attribute__((format(printf, 3, 4))) void set(Problem& p, const char* check, const char* format,
                                               ...) {
    std::snprintf(p.check, sizeof p.check, "%s", check);
    va_list args;
    va_start(args, format);
    std::vsnprintf(p.reason, sizeof p.reason, format, args);
    va_end(args);
}

// "<block> <what>": the name of a check on one block.
struct BlockCheck {
    // The longest name built here, "texcoord block header", takes 22 bytes with its NUL.
    char text[40];
};
// Returned by value: the temporary lives until the end of the caller's full expression, long
// enough for set to copy its text.
BlockCheck blockCheck(Block b, const char* what) {
    BlockCheck c{};
    std::snprintf(c.text, sizeof c.text, "%s %s", blockName(b), what);
    return c;
}

} // namespace

ProblemLine lineOf(const Problem& p) {
    ProblemLine line{};
    // Never cut: at most 47 + 2 + 399 characters and a NUL make 449 bytes, and text has 450.
    std::snprintf(line.text, sizeof line.text, "%s: %s", p.check, p.reason);
    return line;
}

const char* blockName(Block block) {
    switch (block) {
    case Block::Element:
        return "element";
    case Block::Position:
        return "position";
    case Block::Texcoord:
        return "texcoord";
    case Block::Normal:
        return "normal";
    }
    // Reached only by a value cast from outside the four enumerators.
    return "?";
}

TypeName glTypeName(std::uint32_t type) {
    TypeName name{};
    const char* known = nullptr;
    switch (type) {
    case kGLByte:
        known = "GL_BYTE";
        break;
    case kGLUnsignedByte:
        known = "GL_UNSIGNED_BYTE";
        break;
    case kGLShort:
        known = "GL_SHORT";
        break;
    case kGLUnsignedShort:
        known = "GL_UNSIGNED_SHORT";
        break;
    case kGLInt:
        known = "GL_INT";
        break;
    case kGLUnsignedInt:
        known = "GL_UNSIGNED_INT";
        break;
    case kGLFloat:
        known = "GL_FLOAT";
        break;
    case kGLFixed:
        known = "GL_FIXED";
        break;
    case kGLHalfFloatOES:
        known = "GL_HALF_FLOAT_OES";
        break;
    default:
        // Pads to at least four digits: 0x12 gives "0x0012", and a full 32-bit value still fits.
        std::snprintf(name.text, sizeof name.text, "0x%04X", type);
        return name;
    }
    std::snprintf(name.text, sizeof name.text, "%s", known);
    return name;
}

namespace problem {

void noPath(Problem& p) {
    set(p, "open", "no file was named (the path is NULL)");
}

void notRegular(Problem& p) {
    set(p, "open", "not a regular file");
}

void cannotOpen(Problem& p, int error) {
    set(p, "open", "cannot open: %s", std::strerror(error));
}

// Also used when a later read fails, block data included, so the check name "open" does not prove
// that opening failed.
void cannotRead(Problem& p) {
    set(p, "open", "cannot read the file");
}

// The loader passes the size the file asks for, so a failed allocation for an empty array reports
// 0 bytes.
void outOfMemory(Problem& p, std::uint64_t bytes) {
    set(p, "memory", "out of memory for %llu bytes", static_cast<unsigned long long>(bytes));
}

void fileHeaderShort(Problem& p, std::uint64_t fileSize) {
    set(p, "file header", "the file has %llu bytes, its header needs %u",
        static_cast<unsigned long long>(fileSize), kFileHeaderSize);
}

void magic(Problem& p, std::size_t at, unsigned char found) {
    // kMagic[28] is the terminating NUL; printed through %c it would end the reason early, so this
    // position has its own wording.
    if (at == kMagicLength) {
        set(p, "magic", "byte %zu after the magic is 0x%02X, it must be 0", at, found);
    } else {
        set(p, "magic",
            "magic differs at byte %zu: '%c' expected, 0x%02X found (the magic is \"%s\")", at,
            kMagic[at], found, kMagic);
    }
}

// 2.0 is refused, while 0.7 and 3.1 pass.
void version(Problem& p, std::uint32_t major, std::uint32_t minor) {
    set(p, "version", "version %u.%u: the major version must be 0 or the minor version 1", major,
        minor);
}

void tableOfContentsShort(Problem& p, std::uint64_t fileSize) {
    set(p, "table of contents", "the file has %llu bytes, its table of contents ends at %u",
        static_cast<unsigned long long>(fileSize), kTableOfContentsOffset + kTableOfContentsSize);
}

void blockHeaderSize(Problem& p, std::uint32_t size) {
    set(p, "block header size", "blockHeaderSize is %u, at most %u", size, kBlockHeaderSize);
}

void blockHeaderPastEnd(Problem& p, Block b, std::uint32_t offset, std::uint32_t headerSize,
                        std::uint64_t fileSize) {
    set(p, blockCheck(b, "block header").text,
        "%s block at offset %u: its %u-byte header runs past the end of the file (%llu bytes)",
        blockName(b), offset, headerSize, static_cast<unsigned long long>(fileSize));
}

// The loader checks this before the data's end, since a negative size would lower the computed end
// and could pass that check.
void negativeDataSize(Problem& p, Block b, std::int32_t dataSize) {
    set(p, blockCheck(b, "data size").text, "%s block's dataSize is %d, negative", blockName(b),
        dataSize);
}

// dataOffset lies behind the block header: a block at 60 with a 20-byte header has its data at 80,
// so 100 bytes need a file of 180.
void dataPastEnd(Problem& p, Block b, std::int32_t dataSize, std::uint64_t dataOffset,
                 std::uint64_t fileSize) {
    set(p, blockCheck(b, "data").text,
        "%s block's %d bytes of data at offset %llu run past the end of the file (%llu bytes)",
        blockName(b), dataSize, static_cast<unsigned long long>(dataOffset),
        static_cast<unsigned long long>(fileSize));
}

void shortIndices32(Problem& p, std::uint32_t count, std::int32_t dataSize) {
    set(p, "element data size",
        "element block has %u 32-bit indices (%llu bytes), its dataSize is %d", count, 4ULL * count,
        dataSize);
}

// A type of unknown size gives a need of 0 in the loader and so never ends up here.
void shortIndices(Problem& p, std::uint32_t count, std::uint32_t type, std::uint64_t need,
                  std::int32_t dataSize) {
    set(p, "element data size",
        "element block has %u indices of %s (%llu bytes), its dataSize is %d", count,
        glTypeName(type).text, static_cast<unsigned long long>(need), dataSize);
}

// The loader refuses 65535 itself too; `at` counts from 0 over the whole element block.
void index32TooLarge(Problem& p, std::uint64_t at, std::uint32_t value) {
    set(p, "32-bit index", "index #%llu is %u; 32-bit indices must be below 65535 to fit 16 bits",
        static_cast<unsigned long long>(at), value);
}

// Gives the factors because the product has no 64-bit value: two counts of 2^32 - 1 still fit, but
// not once doubled for a 2-byte type.
void attributeOverflow(Problem& p, Block b, const BlockHeader& h) {
    set(p, blockCheck(b, "data size").text,
        "%s block has %u items of %u x %s, more than 2^64 bytes", blockName(b), h.itemCount,
        h.componentCount, glTypeName(h.dataType).text);
}

// 20 items of 3 x GL_FLOAT need 240 bytes, so a dataSize of 236 is refused; a larger one than
// needed is accepted.
void attributeShort(Problem& p, Block b, const BlockHeader& h, std::uint64_t need) {
    set(p, blockCheck(b, "data size").text,
        "%s block has %u items of %u x %s (%llu bytes), its dataSize is %d", blockName(b),
        h.itemCount, h.componentCount, glTypeName(h.dataType).text,
        static_cast<unsigned long long>(need), h.dataSize);
}

void itemCount(Problem& p, Block b, std::uint32_t items, std::uint32_t positions) {
    set(p, blockCheck(b, "item count").text, "%s block has %u items, position block has %u",
        blockName(b), items, positions);
}

// With 4 vertices the valid indices are 0 to 3, so a value of 4 is already refused.
void indexRange(Problem& p, std::uint64_t at, std::uint32_t value, std::uint32_t vertices) {
    set(p, "index range", "index #%llu is %u, the model has %u vertices",
        static_cast<unsigned long long>(at), value, vertices);
}

// For index types the loader does not scan: no single index can be named, and only a vertex count
// of 0 fails.
void noVertices(Problem& p, std::uint32_t indices) {
    set(p, "index range", "element block has %u indices, the model has no vertices", indices);
}

} // namespace problem
} // namespace quillmere::modelformat
