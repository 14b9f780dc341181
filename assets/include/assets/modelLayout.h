// SPDX-License-Identifier: MIT
// What the loader read of a model file on its way to its verdict: the file header, the table of
// contents and the block headers. quillmere-model info lists them beside the loader's reason,
// so that the loader's walk is the one check of a file. C++ only, and not exported from the
// module: its C API stays mdlLoadModel and mdlLastError.
#ifndef QUILLMERE_ASSETS_MODEL_LAYOUT_H
#define QUILLMERE_ASSETS_MODEL_LAYOUT_H

#include "assets/modelFormat.h"
#include "assets/modelProblems.h"
#include "assets/modelUtil.h"

#include <array>
#include <cstdint>
#include <optional>

namespace quillmere::modelformat {

struct FileLayout {
    std::optional<std::uint64_t> fileSize; // once the file is open
    std::optional<FileHeader> header;      // once the file holds its 40 bytes
    // Once the header has passed the magic and version checks and the file holds the table.
    std::optional<TableOfContents> toc;
    // Indexed by Block: each block header that lies inside the file, once the table's
    // blockHeaderSize has passed its check; the fields a short header lacks read as 0. A block
    // header is checked only when the loader comes to its block, so those of the blocks after
    // the one that refuses the file are here as well.
    std::array<std::optional<BlockHeader>, kBlockCount> blocks;
};

// mdlLoadModel, saying in `problem` why it refuses a file (mdlLastError is left as it was) and
// in `layout` what it read of the file.
demoModelRec* loadModel(const char* path, Problem& problem, FileLayout& layout);

} // namespace quillmere::modelformat

#endif
