// SPDX-License-Identifier: MIT
// Layout of the module's model file, shared by the loader and by the tools that write and list it.
// Every multi-byte field and every array is little-endian; the loader copies them into memory
// unchanged, so it only runs on little-endian hosts.
#ifndef QUILLMERE_MODEL_FORMAT_H
#define QUILLMERE_MODEL_FORMAT_H

#include <bit>
#include <cstddef>
#include <cstdint>

namespace quillmere::modelformat {

static_assert(std::endian::native == std::endian::little,
              "model files hold little-endian data that is used as it stands");

// Bytes 0 to 27 of the file; byte 28 must be 0, byte 29 is not examined.
inline constexpr char kMagic[] = "TolvaOpenGLDemoModelZEPHYR01";
inline constexpr std::size_t kMagicLength = sizeof kMagic - 1;
inline constexpr std::size_t kMagicFieldSize = 30;

struct FileHeader {
    char magic[kMagicFieldSize];
    std::uint8_t gap[2]; // alignment only, never examined
    std::uint32_t versionMajor;
    std::uint32_t versionMinor;
};

// Right behind the file header. The offsets are absolute; blocks may lie in any order.
struct TableOfContents {
    std::uint32_t blockHeaderSize; // bytes of each block header present in the file, at most 20
    std::uint32_t elementBlockOffset;
    std::uint32_t positionBlockOffset;
    std::uint32_t texcoordBlockOffset;
    std::uint32_t normalBlockOffset;
};

// A block is the first blockHeaderSize bytes of this header, then dataSize bytes of data.
struct BlockHeader {
    std::int32_t dataSize;
    std::uint32_t dataType;       // GL type of one component, or of one index
    std::uint32_t reserved;       // ignored
    std::uint32_t componentCount; // per vertex; ignored for the element block
    std::uint32_t itemCount;      // vertices, or indices
};

inline constexpr std::uint32_t kFileHeaderSize = 40;
inline constexpr std::uint32_t kTableOfContentsOffset = 40;
inline constexpr std::uint32_t kTableOfContentsSize = 20;
inline constexpr std::uint32_t kBlockHeaderSize = 20;
// The first byte a block may start at.
inline constexpr std::uint32_t kFirstBlockOffset = kTableOfContentsOffset + kTableOfContentsSize;

// Versions the loader accepts: every major version 0, and every minor version 1.
inline constexpr bool versionAccepted(std::uint32_t major, std::uint32_t minor) {
    return major == 0 || minor == 1;
}

static_assert(sizeof(FileHeader) == kFileHeaderSize);
static_assert(offsetof(FileHeader, versionMajor) == 32);
static_assert(sizeof(TableOfContents) == kTableOfContentsSize);
static_assert(sizeof(BlockHeader) == kBlockHeaderSize);

// The four blocks, in the order the loader reads them.
enum class Block : int { Element = 0, Position = 1, Texcoord = 2, Normal = 3 };
inline constexpr int kBlockCount = 4;

// Where the table of contents puts a block.
inline constexpr std::uint32_t blockOffset(const TableOfContents& toc, Block block) {
    switch (block) {
    case Block::Element:
        return toc.elementBlockOffset;
    case Block::Position:
        return toc.positionBlockOffset;
    case Block::Texcoord:
        return toc.texcoordBlockOffset;
    case Block::Normal:
        return toc.normalBlockOffset;
    }
    return 0;
}

// GL enums the format's loader and writer need (the asset module does not include GL).
inline constexpr std::uint32_t kGLByte = 0x1400;
inline constexpr std::uint32_t kGLUnsignedByte = 0x1401;
inline constexpr std::uint32_t kGLShort = 0x1402;
inline constexpr std::uint32_t kGLUnsignedShort = 0x1403;
inline constexpr std::uint32_t kGLInt = 0x1404;
inline constexpr std::uint32_t kGLUnsignedInt = 0x1405;
inline constexpr std::uint32_t kGLFloat = 0x1406;
inline constexpr std::uint32_t kGLFixed = 0x140C;
inline constexpr std::uint32_t kGLHalfFloatOES = 0x8D61;
inline constexpr std::uint32_t kGLTriangles = 0x0004;

// Byte size of one component of a GL type, 0 when the type's size is not known.
inline constexpr std::uint32_t componentByteSize(std::uint32_t type) {
    switch (type) {
    case kGLByte:
    case kGLUnsignedByte:
        return 1;
    case kGLShort:
    case kGLUnsignedShort:
    case kGLHalfFloatOES:
        return 2;
    case kGLInt:
    case kGLUnsignedInt:
    case kGLFloat:
    case kGLFixed:
        return 4;
    default:
        return 0;
    }
}

} // namespace quillmere::modelformat

#endif
