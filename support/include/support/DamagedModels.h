// SPDX-License-Identifier: MIT
// Model files spoilt one way each, with the words the module's loader refuses each in: the one
// table of damaged files, which the loader's tests and the model tool's both go through.
#ifndef QUILLMERE_TESTS_DAMAGED_MODELS_H
#define QUILLMERE_TESTS_DAMAGED_MODELS_H

#include "assets/modelFormat.h"
#include "tools/modelwriter/modelWriter.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace quillmere::fixtures {

// Offsets of the fields of a block header, and of the file header's and table's own.
inline constexpr std::size_t kDataSize = 0, kDataType = 4, kComponentCount = 12, kItemCount = 16;
inline constexpr std::size_t kVersionMajor = 32, kVersionMinor = 36, kBlockHeaderSizeField = 40;

// Where a field of a block's header lies in the file.
std::size_t field(const EncodedModel& e, modelformat::Block block, std::size_t offset);
// Where the table of contents holds a block's offset.
std::size_t tocOffsetField(modelformat::Block block);
// Where the index-th byte of a block's data lies, past a 20-byte block header.
std::size_t dataAt(const EncodedModel& e, modelformat::Block block, std::size_t index = 0);

struct DamagedModel {
    const char* name;
    std::uint32_t elementType; // of the 20-vertex grid the case spoils
    std::function<void(EncodedModel&)> damage;
    const char* refusal; // mdlLastError once the loader refuses it: "<check>: <reason>"

    // The grid as written, which the loader loads, and as the case spoils it.
    EncodedModel intact() const;
    EncodedModel damaged() const;
};

// Each check of the loader refusing a file, some of them in several telling ways.
const std::vector<DamagedModel>& damagedModels();

} // namespace quillmere::fixtures

#endif
