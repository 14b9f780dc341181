// SPDX-License-Identifier: MIT
#include "tools/modelwriter/modelWriter.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace quillmere {

namespace {

namespace fmt = modelformat;

// Lays the file out in one growing byte buffer: header, zeroed room for the table of contents,
// then the blocks in the caller's order. The table is copied in last, because block offsets are
// known only once everything before them has been placed. Structs and numbers are copied as they
// lie in memory, so their layout is the file's layout. Writing to disk starts only after the whole
// file has been encoded.
struct BlockSource {
    fmt::BlockHeader header;
    // Borrowed from the model record, which must stay alive until the bytes are copied.
    const std::uint8_t* data;
};

BlockSource blockOf(const demoModelRec& m, fmt::Block which) {
    auto attribute = [&](const std::uint8_t* data, std::uint32_t type, std::uint32_t size,
                         std::int32_t arraySize) {
        if (data == nullptr) {
            // The type and vertex count are kept even without data: a 500-vertex model without
            // normals still gets itemCount 500, with dataSize and componentCount 0.
            return BlockSource{{0, type, 0, 0, m.numVertices}, nullptr};
        }
        return BlockSource{{arraySize, type, 0, size, m.numVertices}, data};
    };
    switch (which) {
    case fmt::Block::Element:
        return {{m.elementArraySize, m.elementType, 0, 0, m.numElements}, m.elements};
    case fmt::Block::Position:
        return attribute(m.positions, m.positionType, m.positionSize, m.positionArraySize);
    case fmt::Block::Texcoord:
        return attribute(m.texcoords, m.texcoordType, m.texcoordSize, m.texcoordArraySize);
    case fmt::Block::Normal:
        return attribute(m.normals, m.normalType, m.normalSize, m.normalArraySize);
    }
    return {};
}

// Grows the buffer and copies into the new tail. (vector::insert of a byte range into a vector
// that may still be empty makes GCC 12 at -O3 see a copy into a zero-sized region and warn,
// -Wstringop-overflow, though the insert reallocates first.)
void appendBytes(std::vector<std::uint8_t>& out, const void* bytes, std::size_t size) {
    // memcpy must not be given a null pointer even for zero bytes, and an empty source may have
    // one.
    if (size == 0) {
        return;
    }
    const std::size_t at = out.size();
    out.resize(at + size);
    std::memcpy(out.data() + at, bytes, size);
}

// A size below sizeof(T) writes only the leading bytes; a larger one would read past the value, so
// callers must cap it. T has to be trivially copyable.
template <typename T>
void append(std::vector<std::uint8_t>& out, const T& value, std::size_t size = sizeof(T)) {
    appendBytes(out, &value, size);
}

} // namespace

void storeU32(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint32_t value) {
    // Overwrites four existing bytes without growing the buffer, so offset + 4 must not exceed its
    // size.
    std::memcpy(bytes.data() + offset, &value, sizeof value);
}

EncodedModel encodeModel(const demoModelRec& model, const ModelWriteOptions& options) {
    EncodedModel encoded;
    std::vector<std::uint8_t>& out = encoded.bytes;

    fmt::FileHeader header{};
    std::memcpy(header.magic, fmt::kMagic, fmt::kMagicLength);
    header.versionMajor = options.versionMajor;
    header.versionMinor = options.versionMinor;
    append(out, header);
    out.resize(fmt::kFirstBlockOffset); // the table of contents, filled in below

    // The order should name each block once: a block left out keeps offset 0 in the table, and for
    // a repeated one the last copy's offset wins.
    for (fmt::Block which : options.blockOrder) {
        out.resize(out.size() + options.gapBytes);
        // Taken after the gap and before the header, so the table points at the header itself.
        encoded.blockOffset[static_cast<int>(which)] = static_cast<std::uint32_t>(out.size());
        BlockSource block = blockOf(model, which);
        // With the 20-byte header, a requested size of 12 writes its first 12 bytes and no
        // padding, while 28 writes all 20 and then 8 zeros.
        std::size_t written = std::min<std::size_t>(options.blockHeaderSize, sizeof block.header);
        append(out, block.header, written);
        out.resize(out.size() + (options.blockHeaderSize - written));
        // dataSize is signed; a negative value would turn into a huge size_t in the cast below.
        if (block.data != nullptr && block.header.dataSize > 0) {
            appendBytes(out, block.data, static_cast<std::size_t>(block.header.dataSize));
        }
    }
    out.resize(out.size() + options.trailingBytes);

    fmt::TableOfContents toc{};
    toc.blockHeaderSize = options.blockHeaderSize;
    toc.elementBlockOffset = encoded.blockOffset[static_cast<int>(fmt::Block::Element)];
    toc.positionBlockOffset = encoded.blockOffset[static_cast<int>(fmt::Block::Position)];
    toc.texcoordBlockOffset = encoded.blockOffset[static_cast<int>(fmt::Block::Texcoord)];
    toc.normalBlockOffset = encoded.blockOffset[static_cast<int>(fmt::Block::Normal)];
    std::memcpy(out.data() + fmt::kTableOfContentsOffset, &toc, sizeof toc);
    return encoded;
}

bool writeModelFile(const std::string& path, const demoModelRec& model,
                    const ModelWriteOptions& options, std::string* errorMessage) {
    auto report = [&](const char* what) {
        if (errorMessage != nullptr) {
            *errorMessage = path + ": " + what + ": " + std::strerror(errno);
        }
        return false;
    };
    EncodedModel encoded = encodeModel(model, options);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return report("cannot open for writing");
    }
    bool ok =
        std::fwrite(encoded.bytes.data(), 1, encoded.bytes.size(), file) == encoded.bytes.size();
    // fclose comes first in the expression so that it runs even after a short write. It also
    // flushes buffered bytes, so a full disk may show up only here.
    ok = (std::fclose(file) == 0) && ok;
    return ok ? true : report("cannot write");
}

} // namespace quillmere
