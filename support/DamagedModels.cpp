// SPDX-License-Identifier: MIT
#include "support/DamagedModels.h"

#include "support/assetFixtures.h"

#include <cstring>

namespace quillmere::fixtures {

namespace fmt = quillmere::modelformat;

// Builds a table of model files that are each broken in one chosen way, paired with the message
// expected for it. A row holds a closure; asking the row for its damaged file encodes a fresh
// intact grid model and runs the closure over the bytes. The closures find their target through
// small position helpers, which add a field's offset to the block offsets recorded at encoding.
// Those recorded offsets are separate from the ones stored in the file's own table of contents, so
// damaging the table does not move the helpers' targets.
std::size_t field(const EncodedModel& e, fmt::Block block, std::size_t offset) {
    return e.blockOffset[static_cast<std::size_t>(block)] + offset;
}

// Gives the position of the table entry, not of the block it points to. The table opens with 4
// bytes that are skipped, then has one 4-byte entry per block. With the table at byte 40, a block
// numbered 3 has its entry at 40 + 4 + 12 = 56, the last four bytes before the table ends at 60.
std::size_t tocOffsetField(fmt::Block block) {
    return fmt::kTableOfContentsOffset + 4 + 4 * static_cast<std::size_t>(block);
}

// The index counts bytes, not items, so callers multiply by the item size first. In the grid model
// the element block starts at 60 and its data at 60 + 20 = 80. The header size is the format's
// constant, so a blockHeaderSize changed in the file has no effect here.
std::size_t dataAt(const EncodedModel& e, fmt::Block block, std::size_t index) {
    return field(e, block, fmt::kBlockHeaderSize) + index;
}

// The model is encoded anew on each call, so damage done to one result cannot reach the next. The
// element type sets the width of the indices and with it the file's length, which many expected
// messages quote.
EncodedModel DamagedModel::intact() const {
    OwnedModel grid = gridModel(20, elementType);
    return encodeModel(grid.record());
}

EncodedModel DamagedModel::damaged() const {
    EncodedModel e = intact();
    damage(e);
    return e;
}

namespace {

using B = fmt::Block;
using Damage = std::function<void(EncodedModel&)>;

// The lambdas here capture by value because they run long after the factory's parameters are gone,
// when a row's damaged file is asked for.
Damage setField(B block, std::size_t offset, std::uint32_t value) {
    return [=](EncodedModel& e) { storeU32(e.bytes, field(e, block, offset), value); };
}

// Reads the intact value first, so a row can say "one more" without repeating the number. The sum
// is taken in 64 signed bits and cut to 32: 240 with a delta of -1 becomes 239, and a 0 would
// become 0xFFFFFFFF.
Damage addToField(B block, std::size_t offset, std::int64_t delta) {
    return [=](EncodedModel& e) {
        std::uint32_t v;
        std::memcpy(&v, e.bytes.data() + field(e, block, offset), 4);
        storeU32(e.bytes, field(e, block, offset), static_cast<std::uint32_t>(v + delta));
    };
}

// A dataSize that runs exactly one byte past the end of the file.
Damage pastTheEnd(B block) {
    return [=](EncodedModel& e) {
        // Everything from the block's first data byte to the end of the file, later blocks
        // included. For positions in the 16-bit model that is 924 - 244 = 680, so 681 is stored,
        // although the array itself has only 240 bytes.
        std::size_t available = e.bytes.size() - dataAt(e, block);
        storeU32(e.bytes, field(e, block, kDataSize), static_cast<std::uint32_t>(available + 1));
    };
}

// The type must be the one the row's model is encoded with, since it alone picks the stride. Index
// 3 of a 16-bit model lies at 80 + 2 * 3 = 86, index 5 of a 32-bit one at 80 + 4 * 5 = 100.
Damage setIndex(std::uint32_t type, std::size_t index, std::uint32_t value) {
    return [=](EncodedModel& e) {
        if (type == fmt::kGLUnsignedInt) {
            storeU32(e.bytes, dataAt(e, B::Element, 4 * index), value);
        } else {
            // Only the low 16 bits are kept, so a value above 65535 can be planted only in a
            // 32-bit model.
            auto v = static_cast<std::uint16_t>(value);
            std::memcpy(e.bytes.data() + dataAt(e, B::Element, 2 * index), &v, 2);
        }
    };
}

// The block's offset in the table of contents moved to the file's end plus offsetFromEnd.
Damage moveBlock(B block, std::int64_t offsetFromEnd) {
    return [=](EncodedModel& e) {
        // Only the table entry changes; the block's bytes stay where they were. The sum is signed
        // so that negative distances work: -19 gives 924 - 19 = 905, leaving 19 bytes for a
        // 20-byte header, while 0 puts the header exactly at the end.
        storeU32(
            e.bytes, tocOffsetField(block),
            static_cast<std::uint32_t>(static_cast<std::int64_t>(e.bytes.size()) + offsetFromEnd));
    };
}

// Going by the expected messages, a version is refused only when the major number is not 0 and the
// minor is not 1. Both numbers are therefore written together: 1.0 and 2.2 each break both halves
// of the rule.
Damage version(std::uint32_t major, std::uint32_t minor) {
    return [=](EncodedModel& e) {
        storeU32(e.bytes, kVersionMajor, major);
        storeU32(e.bytes, kVersionMinor, minor);
    };
}

// A row gives a name, the index type of the model, the damage and the full message expected. The
// messages quote exact sizes that follow from 20 vertices and 72 indices, so changing the grid or
// the block layout means working them out again.
std::vector<DamagedModel> makeTable() {
    constexpr std::uint32_t U16 = fmt::kGLUnsignedShort, U32 = fmt::kGLUnsignedInt;
    // In the 16-bit model, data starts at 80 for elements (144 bytes), 244 for positions (240),
    // 504 for texcoords (160) and 684 for normals (240), ending at 924. A 20-byte header precedes
    // each array. With 32-bit indices the element data doubles to 288 bytes, so what follows moves
    // by 144 and the file has 1068.
    return {
        {"empty file", U16, [](EncodedModel& e) { e.bytes.clear(); },
         "file header: the file has 0 bytes, its header needs 40"},
        {"39 header bytes", U16, [](EncodedModel& e) { e.bytes.resize(39); },
         "file header: the file has 39 bytes, its header needs 40"},
        {"magic byte 0", U16, [](EncodedModel& e) { e.bytes[0] = 't'; },
         "magic: magic differs at byte 0: 'T' expected, 0x74 found (the magic is "
         "\"TolvaOpenGLDemoModelZEPHYR01\")"},
        {"magic byte 27", U16, [](EncodedModel& e) { e.bytes[27] = '2'; },
         "magic: magic differs at byte 27: '1' expected, 0x32 found (the magic is "
         "\"TolvaOpenGLDemoModelZEPHYR01\")"},
        {"byte 28 not 0", U16, [](EncodedModel& e) { e.bytes[28] = 'X'; },
         "magic: byte 28 after the magic is 0x58, it must be 0"},
        {"magic cut short by a NUL", U16, [](EncodedModel& e) { e.bytes[20] = 0; },
         "magic: magic differs at byte 20: 'Z' expected, 0x00 found (the magic is "
         "\"TolvaOpenGLDemoModelZEPHYR01\")"},
        {"version 1.0", U16, version(1, 0),
         "version: version 1.0: the major version must be 0 or the minor version 1"},
        {"version 2.2", U16, version(2, 2),
         "version: version 2.2: the major version must be 0 or the minor version 1"},
        {"59 bytes: table of contents cut", U16, [](EncodedModel& e) { e.bytes.resize(59); },
         "table of contents: the file has 59 bytes, its table of contents ends at 60"},
        {"blockHeaderSize 21", U16,
         [](EncodedModel& e) { storeU32(e.bytes, kBlockHeaderSizeField, 21); },
         "block header size: blockHeaderSize is 21, at most 20"},
        {"blockHeaderSize 0xFFFFFFFF", U16,
         [](EncodedModel& e) { storeU32(e.bytes, kBlockHeaderSizeField, 0xFFFFFFFF); },
         "block header size: blockHeaderSize is 4294967295, at most 20"},
        {"element offset past the end", U16, moveBlock(B::Element, 1),
         "element block header: element block at offset 925: its 20-byte header runs past the end "
         "of the file (924 bytes)"},
        {"element offset 0xFFFFFFFF", U16,
         [](EncodedModel& e) { storeU32(e.bytes, tocOffsetField(B::Element), 0xFFFFFFFF); },
         "element block header: element block at offset 4294967295: its 20-byte header runs past "
         "the end of the file (924 bytes)"},
        {"position header cut by the end", U16, moveBlock(B::Position, -19),
         "position block header: position block at offset 905: its 20-byte header runs past the "
         "end of the file (924 bytes)"},
        {"texcoord header cut by the end", U16, moveBlock(B::Texcoord, -10),
         "texcoord block header: texcoord block at offset 914: its 20-byte header runs past the "
         "end of the file (924 bytes)"},
        {"normal offset at the end", U16, moveBlock(B::Normal, 0),
         "normal block header: normal block at offset 924: its 20-byte header runs past the end of "
         "the file (924 bytes)"},
        {"element dataSize negative", U16, setField(B::Element, kDataSize, 0xFFFFFFFF),
         "element data size: element block's dataSize is -1, negative"},
        {"position dataSize negative", U16, setField(B::Position, kDataSize, 0x80000000),
         "position data size: position block's dataSize is -2147483648, negative"},
        {"texcoord dataSize negative", U16, setField(B::Texcoord, kDataSize, 0xFFFFFFF0),
         "texcoord data size: texcoord block's dataSize is -16, negative"},
        {"normal dataSize negative", U16, setField(B::Normal, kDataSize, 0xFFFFFFFF),
         "normal data size: normal block's dataSize is -1, negative"},
        {"element dataSize 2 GiB - 1 in a small file", U32,
         setField(B::Element, kDataSize, 0x7FFFFFFF),
         "element data: element block's 2147483647 bytes of data at offset 80 run past the end of "
         "the file (1068 bytes)"},
        {"position data one byte past the end", U16, pastTheEnd(B::Position),
         "position data: position block's 681 bytes of data at offset 244 run past the end of the "
         "file (924 bytes)"},
        {"element data one byte past the end", U32, pastTheEnd(B::Element),
         "element data: element block's 989 bytes of data at offset 80 run past the end of the "
         "file (1068 bytes)"},
        {"normal data past the end", U16, addToField(B::Normal, kDataSize, 1),
         "normal data: normal block's 241 bytes of data at offset 684 run past the end of the file "
         "(924 bytes)"},
        {"32-bit index 65535", U32, setIndex(U32, 5, 65535),
         "32-bit index: index #5 is 65535; 32-bit indices must be below 65535 to fit 16 bits"},
        {"32-bit index 0xFFFFFFFF", U32, setIndex(U32, 0, 0xFFFFFFFF),
         "32-bit index: index #0 is 4294967295; 32-bit indices must be below 65535 to fit 16 bits"},
        {"32-bit itemCount one more than dataSize holds", U32,
         addToField(B::Element, kItemCount, 1),
         "element data size: element block has 73 32-bit indices (292 bytes), its dataSize is 288"},
        {"32-bit itemCount x 4 wraps 32 bits", U32, setField(B::Element, kItemCount, 0x40000001),
         "element data size: element block has 1073741825 32-bit indices (4294967300 bytes), its "
         "dataSize is 288"},
        {"16-bit itemCount one more than dataSize holds", U16,
         addToField(B::Element, kItemCount, 1),
         "element data size: element block has 73 indices of GL_UNSIGNED_SHORT (146 bytes), its "
         "dataSize is 144"},
        {"16-bit index equal to numVertices", U16, setIndex(U16, 3, 20),
         "index range: index #3 is 20, the model has 20 vertices"},
        {"32-bit index equal to numVertices", U32, setIndex(U32, 7, 20),
         "index range: index #7 is 20, the model has 20 vertices"},
        // Indices of a type GL does not draw with are not read, but still need a vertex.
        {"indices of an unknown type and no vertices", U16,
         [](EncodedModel& e) {
             storeU32(e.bytes, field(e, B::Element, kDataType), 5);
             // All three counts drop to 0 together because texcoord and normal counts are compared
             // with the position count; clearing only one would add a mismatch. No items need no
             // bytes, so the untouched dataSize values still suffice.
             for (B b : {B::Position, B::Texcoord, B::Normal}) {
                 storeU32(e.bytes, field(e, b, kItemCount), 0);
             }
         },
         "index range: element block has 72 indices, the model has no vertices"},
        {"texcoord itemCount numVertices + 1", U16, addToField(B::Texcoord, kItemCount, 1),
         "texcoord item count: texcoord block has 21 items, position block has 20"},
        {"texcoord itemCount numVertices - 1", U16, addToField(B::Texcoord, kItemCount, -1),
         "texcoord item count: texcoord block has 19 items, position block has 20"},
        {"normal itemCount numVertices + 1", U16, addToField(B::Normal, kItemCount, 1),
         "normal item count: normal block has 21 items, position block has 20"},
        {"normal itemCount numVertices - 1", U16, addToField(B::Normal, kItemCount, -1),
         "normal item count: normal block has 19 items, position block has 20"},
        {"position array shorter than its header", U16, addToField(B::Position, kDataSize, -1),
         "position data size: position block has 20 items of 3 x GL_FLOAT (240 bytes), its "
         "dataSize is 239"},
        {"texcoord array shorter than its header", U16, addToField(B::Texcoord, kDataSize, -4),
         "texcoord data size: texcoord block has 20 items of 2 x GL_FLOAT (160 bytes), its "
         "dataSize is 156"},
        {"normal array shorter than its header", U16, addToField(B::Normal, kDataSize, -1),
         "normal data size: normal block has 20 items of 3 x GL_FLOAT (240 bytes), its dataSize is "
         "239"},
        {"position componentCount too large", U16, addToField(B::Position, kComponentCount, 1),
         "position data size: position block has 20 items of 4 x GL_FLOAT (320 bytes), its "
         "dataSize is 240"},
        {"texcoord componentCount too large", U16, addToField(B::Texcoord, kComponentCount, 1),
         "texcoord data size: texcoord block has 20 items of 3 x GL_FLOAT (240 bytes), its "
         "dataSize is 160"},
        {"normal componentCount x itemCount x 4 wraps 32 bits", U16,
         setField(B::Normal, kComponentCount, 0x10000000),
         "normal data size: normal block has 20 items of 268435456 x GL_FLOAT (21474836480 bytes), "
         "its dataSize is 240"},
        {"itemCount x componentCount x 4 wraps 64 bits to 0", U16,
         [](EncodedModel& e) {
             // 2^31 vertices of 2^31 components: 2^62 floats, 2^64 bytes. No indices, and
             // texcoords and normals of no components, so that only the size check is left.
             storeU32(e.bytes, field(e, B::Element, kItemCount), 0);
             // The three blocks get the same count, so the item count comparison has nothing to
             // report.
             for (B b : {B::Position, B::Texcoord, B::Normal}) {
                 storeU32(e.bytes, field(e, b, kItemCount), 0x80000000);
                 // Multiplied in 64 bits, the position size comes out as 0, which seems to fit in
                 // a dataSize of 240. The row thus tells a check that notices the overflow from
                 // one that compares the wrapped product.
                 storeU32(e.bytes, field(e, b, kComponentCount), b == B::Position ? 0x80000000 : 0);
             }
         },
         "position data size: position block has 2147483648 items of 2147483648 x GL_FLOAT, more "
         "than 2^64 bytes"},
        {"position type of 2-byte size with too few bytes", U16,
         [](EncodedModel& e) {
             storeU32(e.bytes, field(e, B::Position, kDataType), fmt::kGLShort);
             // Seven is the smallest count that fails with 2-byte components: 20 * 6 * 2 = 240
             // would just fit, 20 * 7 * 2 = 280 does not. The 280 in the message also shows that
             // the size of the type was used, as 4-byte components would give 560.
             storeU32(e.bytes, field(e, B::Position, kComponentCount), 7);
         },
         "position data size: position block has 20 items of 7 x GL_SHORT (280 bytes), its "
         "dataSize is 240"},
    };
}

} // namespace

const std::vector<DamagedModel>& damagedModels() {
    // Built on the first call and kept until the program ends, so later calls return the same rows
    // and references to them stay valid.
    static const std::vector<DamagedModel> table = makeTable();
    return table;
}

} // namespace quillmere::fixtures
