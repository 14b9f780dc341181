// SPDX-License-Identifier: MIT
// Writes a model record as a model file: the file header, the table of contents and the four
// blocks. The block order, the block header size and the version are chosen by the caller, so
// the same writer makes the files the module ships and the odd ones its tests need.
#ifndef QUILLMERE_MODEL_WRITER_H
#define QUILLMERE_MODEL_WRITER_H

#include "assets/modelFormat.h"
#include "assets/modelUtil.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace quillmere {

struct ModelWriteOptions {
    std::uint32_t versionMajor = 0;
    std::uint32_t versionMinor = 1;
    // Bytes of each block header written and named in the table of contents. Below 20 the
    // trailing fields are left out; above 20 zero bytes follow the 20-byte header.
    std::uint32_t blockHeaderSize = modelformat::kBlockHeaderSize;
    // The blocks in the order they are laid out in the file, right behind the table of contents
    // unless gapBytes puts zero bytes before each one.
    std::array<modelformat::Block, modelformat::kBlockCount> blockOrder = {
        modelformat::Block::Element, modelformat::Block::Position, modelformat::Block::Texcoord,
        modelformat::Block::Normal};
    std::uint32_t gapBytes = 0;
    // Zero bytes after the last block.
    std::uint32_t trailingBytes = 0;
};

struct EncodedModel {
    std::vector<std::uint8_t> bytes;
    // Absolute offset of each block's header, indexed by modelformat::Block.
    std::array<std::uint32_t, modelformat::kBlockCount> blockOffset{};
};

// The file's bytes. Each block takes its fields from the record as they stand: the element
// block's dataSize, dataType and itemCount are elementArraySize, elementType and numElements;
// an attribute block's are its array size, type, component count and numVertices. An absent
// texcoord or normal array (NULL) becomes an empty block with componentCount 0.
EncodedModel encodeModel(const demoModelRec& model, const ModelWriteOptions& options = {});

// Writes encodeModel's bytes to path. False, with errorMessage set when given, on failure.
bool writeModelFile(const std::string& path, const demoModelRec& model,
                    const ModelWriteOptions& options = {}, std::string* errorMessage = nullptr);

// Puts value at offset of bytes in the file's byte order (for patching a field).
void storeU32(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint32_t value);

} // namespace quillmere

#endif
