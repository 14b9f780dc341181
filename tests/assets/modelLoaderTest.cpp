// SPDX-License-Identifier: MIT
#include "assets/modelFormat.h"
#include "assets/modelUtil.h"
#include "support/DamagedModels.h"
#include "support/assetFixtures.h"
#include "support/memFile.h"
#include "support/peakMemory.h"
#include "tools/modelwriter/modelWriter.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace quillmere;
using namespace quillmere::fixtures;
namespace fmt = quillmere::modelformat;

using ModelPtr = std::unique_ptr<demoModelRec, decltype(&mdlDestroyModel)>;

// The returned owner frees the record even when a test expects a refusal and gets a model: in
// EXPECT_EQ(loadModelFile(...), nullptr) the temporary calls mdlDestroyModel at the end of the
// statement.
ModelPtr loadModelFile(const char* path) {
    return ModelPtr(mdlLoadModel(path), &mdlDestroyModel);
}

// Copies an array into a vector so that gtest compares and prints contents instead of addresses. A
// null pointer gives an empty vector, so it compares equal to a non-null array of size 0; a test
// that cares about the difference must check the pointer itself.
std::vector<std::uint8_t> bytesOf(const std::uint8_t* data, std::int32_t size) {
    return data == nullptr ? std::vector<std::uint8_t>{}
                           : std::vector<std::uint8_t>(data, data + size);
}

// Every field and every array byte.
void expectSameModel(const demoModelRec& got, const demoModelRec& want) {
    // primType is not compared here, so a test that cares about it checks it separately. The
    // checks are EXPECTs and each side is copied with its own size, so a size mismatch is reported
    // without reading past the shorter array.
    EXPECT_EQ(got.numVertices, want.numVertices);
    EXPECT_EQ(got.positionType, want.positionType);
    EXPECT_EQ(got.positionSize, want.positionSize);
    EXPECT_EQ(got.positionArraySize, want.positionArraySize);
    EXPECT_EQ(bytesOf(got.positions, got.positionArraySize),
              bytesOf(want.positions, want.positionArraySize));
    EXPECT_EQ(got.texcoordType, want.texcoordType);
    EXPECT_EQ(got.texcoordSize, want.texcoordSize);
    EXPECT_EQ(got.texcoordArraySize, want.texcoordArraySize);
    EXPECT_EQ(bytesOf(got.texcoords, got.texcoordArraySize),
              bytesOf(want.texcoords, want.texcoordArraySize));
    EXPECT_EQ(got.normalType, want.normalType);
    EXPECT_EQ(got.normalSize, want.normalSize);
    EXPECT_EQ(got.normalArraySize, want.normalArraySize);
    EXPECT_EQ(bytesOf(got.normals, got.normalArraySize),
              bytesOf(want.normals, want.normalArraySize));
    EXPECT_EQ(got.elementType, want.elementType);
    EXPECT_EQ(got.numElements, want.numElements);
    EXPECT_EQ(got.elementArraySize, want.elementArraySize);
    EXPECT_EQ(bytesOf(got.elements, got.elementArraySize),
              bytesOf(want.elements, want.elementArraySize));
}

// Every one must give NULL with nothing leaked (the asan build checks the leaks), in the words
// the table gives.
TEST(ModelLoader, RefusesEveryMalformedFile) {
    // One file serves all rows: set() replaces its contents and returns the path, so a path must
    // be loaded before the next set().
    MemFile file;
    for (const DamagedModel& c : damagedModels()) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(loadModelFile(file.set(c.intact().bytes)), nullptr)
            << "the unspoilt file must load";
        // A successful load leaves an empty message. From the second row on, this also shows that
        // the refusal text of the row before has been cleared.
        EXPECT_STREQ(mdlLastError(), "");
        EXPECT_EQ(loadModelFile(file.set(c.damaged().bytes)), nullptr);
        // The message is read right after the load it belongs to, since the next load changes it.
        EXPECT_STREQ(mdlLastError(), c.refusal);
    }
}

TEST(ModelLoader, RefusesPathsThatAreNoModelFile) {
    EXPECT_EQ(mdlLoadModel(nullptr), nullptr);
    // A missing file, a directory and a device that reads as empty are three different ways to
    // fail, in opening or in reading.
    EXPECT_EQ(loadModelFile("/nonexistent/quillmere/demon.model"), nullptr);
    EXPECT_EQ(loadModelFile("/"), nullptr);
    EXPECT_EQ(loadModelFile("/dev/null"), nullptr);
    // A unique_ptr never hands its deleter a null pointer, so the null case is called directly.
    // There is no result to check: the test passes by returning.
    mdlDestroyModel(nullptr);
}

TEST(ModelLoader, ByteOfTheMagicAndVersionRules) {
    OwnedModel grid = gridModel(20, fmt::kGLUnsignedShort);
    demoModelRec record = grid.record();
    MemFile file;
    // Bytes 29 to 31 are not examined.
    for (std::size_t at : {29, 30, 31}) {
        // Encoded afresh for each offset, so that exactly one byte differs from a file that loads.
        EncodedModel e = encodeModel(record);
        e.bytes[at] = 0xA5;
        EXPECT_NE(loadModelFile(file.set(e.bytes)), nullptr) << "byte " << at;
    }
    struct Version {
        std::uint32_t major, minor;
        bool accepted;
    };
    // Every accepted row has major 0 or minor 1, and the refused rows have neither: 1.0 and 2.2
    // fail while 5.1 and 0.7 load. The largest 32-bit major passes with minor 1, so a large major
    // alone is no reason to refuse.
    for (Version v : {Version{0, 0, true},
                      {0, 7, true},
                      {1, 1, true},
                      {5, 1, true},
                      {1, 0, false},
                      {2, 2, false},
                      {0xFFFFFFFF, 1, true}}) {
        ModelWriteOptions opt;
        opt.versionMajor = v.major;
        opt.versionMinor = v.minor;
        EXPECT_EQ(loadModelFile(file.set(encodeModel(record, opt).bytes)) != nullptr, v.accepted)
            << v.major << "." << v.minor;
    }
}

TEST(ModelLoader, LoadsByteForByteAndRoundTrips) {
    // 16-bit indices are kept as stored, which lets the loaded record equal the written one byte
    // for byte; 32-bit ones would come back narrowed.
    OwnedModel grid = gridModel(600, fmt::kGLUnsignedShort);
    demoModelRec record = grid.record();
    EncodedModel encoded = encodeModel(record);
    MemFile file;
    ModelPtr model = loadModelFile(file.set(encoded.bytes));
    ASSERT_NE(model, nullptr);
    expectSameModel(*model, record);
    // expectSameModel leaves primType out. A model from a file has 0 here, unlike the built-in
    // quad, which has kGLTriangles.
    EXPECT_EQ(model->primType, 0u);
    // Writing the loaded record with the same default options must give the same file, so nothing
    // the writer uses was lost or altered on loading.
    EXPECT_EQ(encodeModel(*model).bytes, encoded.bytes);
}

TEST(ModelLoader, NarrowsThirtyTwoBitIndicesUpTo65534) {
    // 65535 vertices so that index 65534 names a vertex.
    std::vector<std::uint32_t> indices = {0, 65534, 1, 65533, 2, 40000};
    OwnedModel m32 = byteModel(65535, indices);
    demoModelRec record = m32.record();
    MemFile file;
    ModelPtr model = loadModelFile(file.set(encodeModel(record).bytes));
    ASSERT_NE(model, nullptr);
    // The file holds 32-bit indices but the record must describe what is in memory: a 16-bit type,
    // the same count, and two bytes per index, here 12 bytes for 6 indices.
    EXPECT_EQ(model->elementType, fmt::kGLUnsignedShort);
    EXPECT_EQ(model->numElements, indices.size());
    EXPECT_EQ(model->elementArraySize, static_cast<std::int32_t>(2 * indices.size()));
    // elements is a byte pointer, so the indices are copied out instead of being read through a
    // cast, which would depend on alignment.
    std::vector<std::uint16_t> got(indices.size());
    std::memcpy(got.data(), model->elements, 2 * got.size());
    // Converting the expected values to 16 bits loses nothing, as the largest is 65534.
    EXPECT_EQ(got, std::vector<std::uint16_t>(indices.begin(), indices.end()));
    EXPECT_EQ(model->numVertices, 65535u);

    // Long index arrays are narrowed in blocks of 1024 and a tail: a bad index anywhere (the
    // first block, a later one, the tail) refuses the file, whether it is 65535 or only its
    // high half is set.
    std::vector<std::uint32_t> many(20000, 7);
    OwnedModel ok = byteModel(65535, many);
    demoModelRec okRecord = ok.record();
    // The unspoilt array loads, so each refusal below comes from the one index that was changed.
    EXPECT_NE(loadModelFile(file.set(encodeModel(okRecord).bytes)), nullptr);
    // 20000 is 19 * 1024 + 544, so 19455 is the last index of the last full block, 19456 the first
    // of the tail and 19999 its last. 1024 opens the second block, and 5000 lies inside the fifth.
    for (std::size_t at : {0, 63, 1000, 1024, 5000, 19455, 19456, 19999}) {
        // 0xFFFF is one past the last vertex, 65534. The low half of 0x10007 is 7, a valid index,
        // so a check made after cutting to 16 bits would let it through; 0x10000 would likewise
        // pass as 0.
        for (std::uint32_t bad : {0xFFFFu, 0x10000u, 0x10007u, 0xFFFFFFFFu}) {
            std::vector<std::uint32_t> spoilt = many;
            spoilt[at] = bad;
            OwnedModel m = byteModel(65535, spoilt);
            demoModelRec r = m.record();
            EXPECT_EQ(loadModelFile(file.set(encodeModel(r).bytes)), nullptr) << at << " " << bad;
        }
    }
}

TEST(ModelLoader, BlockOrderDoesNotMatter) {
    OwnedModel grid = gridModel(300, fmt::kGLUnsignedInt);
    demoModelRec record = grid.record();
    MemFile file;
    // The other files are compared with a loaded model, not with the record: the record has 32-bit
    // indices and every loaded model has them narrowed, so type, size and bytes would differ.
    ModelPtr reference = loadModelFile(file.set(encodeModel(record).bytes));
    ASSERT_NE(reference, nullptr);
    std::array<fmt::Block, 4> order = {fmt::Block::Element, fmt::Block::Normal,
                                       fmt::Block::Position, fmt::Block::Texcoord};
    // next_permutation stops after the last order in sorting sequence, so the loop covers all 24
    // orders only if it starts from the sorted one.
    std::sort(order.begin(), order.end());
    do {
        ModelWriteOptions opt;
        opt.blockOrder = order;
        opt.gapBytes = 5;
        ModelPtr model = loadModelFile(file.set(encodeModel(record, opt).bytes));
        ASSERT_NE(model, nullptr);
        expectSameModel(*model, *reference);
    } while (std::next_permutation(order.begin(), order.end()));
}

TEST(ModelLoader, AcceptsLongerArraysTrailingBytesAndUnknownTypes) {
    MemFile file;
    OwnedModel grid = gridModel(20, fmt::kGLUnsignedShort);
    grid.normals.resize(grid.normals.size() + 9, 0xEE); // longer than 20 normals
    grid.texcoordType = 0x1234;                         // a type of unknown size
    grid.texcoordSize = 99;
    // Taken after the changes, because the record's types, counts and sizes are plain values fixed
    // when record() returns.
    demoModelRec record = grid.record();
    ModelWriteOptions opt;
    opt.trailingBytes = 17;
    ModelPtr model = loadModelFile(file.set(encodeModel(record, opt).bytes));
    ASSERT_NE(model, nullptr);
    // The 9 extra normal bytes must be kept, as normalArraySize and the contents are compared, and
    // the 17 trailing bytes must not end up in any array.
    expectSameModel(*model, record);
}

// 8-bit indices are stored as they are and range-checked like 16-bit ones; index types GL
// does not draw with are kept unchecked, since GL refuses them before it reads a vertex.
TEST(ModelLoader, ChecksIndicesOfEveryDrawableType) {
    MemFile file;
    struct Case {
        std::uint32_t type;
        std::vector<std::uint8_t> indices;
        bool accepted;
    };
    // The grid has 20 vertices, so 19 is the last valid index and 20 the first bad one. Each row
    // has four bytes: four 8-bit indices, or two 16-bit ones stored low byte first, so {19, 0, 3,
    // 0} reads as 19 and 3. The last two rows hold 0xFF throughout, which would fail any range
    // check.
    const Case cases[] = {
        {fmt::kGLUnsignedByte, {0, 4, 19, 2}, true},
        {fmt::kGLUnsignedByte, {0, 4, 20, 2}, false},
        {fmt::kGLUnsignedShort, {19, 0, 3, 0}, true},
        {fmt::kGLUnsignedShort, {20, 0, 3, 0}, false},
        {fmt::kGLHalfFloatOES, {0xFF, 0xFF, 0xFF, 0xFF}, true},
        {0x1234, {0xFF, 0xFF, 0xFF, 0xFF}, true},
    };
    for (const Case& c : cases) {
        OwnedModel grid = gridModel(20, fmt::kGLUnsignedShort);
        grid.elementType = c.type;
        grid.elements = c.indices;
        // The count has to fit the four bytes of the row: four indices of one byte or two of two
        // bytes.
        grid.numElements = c.type == fmt::kGLUnsignedByte ? 4 : 2;
        demoModelRec record = grid.record();
        ModelPtr model = loadModelFile(file.set(encodeModel(record).bytes));
        EXPECT_EQ(model != nullptr, c.accepted) << std::hex << c.type;
        // A refused row has no record to compare. For an accepted one the indices must come back
        // with type and bytes unchanged.
        if (model) {
            expectSameModel(*model, record);
        }
    }
}

// Four billion indices of a type GL does not draw with, in a file of a few hundred bytes: they
// need no bytes and are not walked (one by one, that would take minutes), so the file loads.
TEST(ModelLoader, IndicesOfAnUnknownTypeAreCountedNotRead) {
    OwnedModel grid = gridModel(20, fmt::kGLUnsignedShort);
    EncodedModel e = encodeModel(grid.record());
    // Both fields are patched after encoding, so the stored array stays as small as the grid's.
    // The type matters as much as the count: as 16-bit indices, 2^32 - 1 of them would need over 8
    // GB and the file would have to be refused.
    storeU32(e.bytes, field(e, fmt::Block::Element, kDataType), 5);
    storeU32(e.bytes, field(e, fmt::Block::Element, kItemCount), 0xFFFFFFFF);
    MemFile file;
    ModelPtr model = loadModelFile(file.set(e.bytes));
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->numElements, 0xFFFFFFFFu);
}

// Records the loader accepts (it takes counts and types as they stand) but GL cannot draw, each
// from a drawable grid with one thing changed, and the words that say why.
TEST(ModelDrawable, SaysWhyGlCannotDrawARecord) {
    struct Case {
        const char* name;
        std::function<void(OwnedModel&)> change;
        const char* problem; // a part of the reason, or nullptr: drawable
    };
    const Case cases[] = {
        {"the grid as it is", [](OwnedModel&) {}, nullptr},
        {"8-bit indices",
         [](OwnedModel& m) {
             // Type, bytes and count change together: six one-byte indices, the largest being 19,
             // the last vertex of the grid.
             m.elementType = fmt::kGLUnsignedByte;
             m.elements = {0, 1, 2, 19, 0, 1};
             m.numElements = 6;
         },
         nullptr},
        {"no indices", [](OwnedModel& m) { m.numElements = 0; }, nullptr},
        {"no texture coordinates", [](OwnedModel& m) { m.texcoords.clear(); }, nullptr},
        {"positions of 4 GL_BYTE components",
         [](OwnedModel& m) {
             // Four one-byte components take 4 bytes per vertex, less than the 12 of the float
             // positions, so the array is still long enough for 20 vertices.
             m.positionType = fmt::kGLByte;
             m.positionSize = 4;
         },
         nullptr},
        {"positions of 0 components", [](OwnedModel& m) { m.positionSize = 0; },
         "positions have no components or more than 4"},
        {"positions of 5 components",
         [](OwnedModel& m) {
             // The array grows to 400 bytes, 20 vertices of 5 floats, so that the component count
             // is the only thing wrong and not the array length.
             m.positionSize = 5;
             m.positions.resize(20 * 5 * 4);
         },
         "positions have no components or more than 4"},
        {"positions of an unknown type", [](OwnedModel& m) { m.positionType = 0x1234; },
         "positions are of a component type GL ES 2.0 does not take"},
        {"texture coordinates of GL_INT", [](OwnedModel& m) { m.texcoordType = fmt::kGLInt; },
         "texture coordinates are of a component type"},
        {"normals of GL_HALF_FLOAT_OES", [](OwnedModel& m) { m.normalType = fmt::kGLHalfFloatOES; },
         "OES_vertex_half_float"},
        {"normals of 7 components", [](OwnedModel& m) { m.normalSize = 7; },
         "normals have no components"},
        {"a short position array", [](OwnedModel& m) { m.positions.resize(19 * 12); },
         "position array holds fewer than numVertices"},
        {"no positions", [](OwnedModel& m) { m.positions.clear(); }, "no positions"},
        {"indices of an unknown type", [](OwnedModel& m) { m.elementType = 0x1234; },
         "indices are of a type GL ES 2.0 does not draw with"},
        {"32-bit indices", [](OwnedModel& m) { m.elementType = fmt::kGLUnsignedInt; },
         "indices are of a type"},
        {"2^32 - 1 indices",
         [](OwnedModel& m) {
             // The type is made a drawable one so that the count is what gets reported. The count
             // does not fit the signed GLsizei of glDrawElements. The array is too short for it as
             // well, so the expected words also fix which of the two reasons is given.
             m.elementType = fmt::kGLUnsignedByte;
             m.numElements = 0xFFFFFFFF;
         },
         "more indices than one draw call takes"},
        {"fewer indices than numElements", [](OwnedModel& m) { ++m.numElements; },
         "element array holds fewer than numElements"},
        {"an index past the last vertex",
         [](OwnedModel& m) {
             // The vertices are 0 to 19, so 20 is the first index out of range; it replaces the
             // first 16-bit index.
             std::uint16_t past = 20;
             std::memcpy(m.elements.data(), &past, 2);
         },
         "index names a vertex past the last one"},
    };
    for (const Case& c : cases) {
        // Each row starts from a new grid, so changes do not pile up. The record goes straight to
        // mdlDrawableProblem without passing through a file.
        OwnedModel grid = gridModel(20, fmt::kGLUnsignedShort);
        c.change(grid);
        demoModelRec record = grid.record();
        const char* problem = mdlDrawableProblem(&record);
        if (c.problem == nullptr) {
            // The streamed message is evaluated only when the check fails, and then problem is not
            // null.
            EXPECT_EQ(problem, nullptr) << c.name << ": " << problem;
        } else {
            // An ASSERT, because building a std::string from a null pointer on the next line would
            // be undefined.
            ASSERT_NE(problem, nullptr) << c.name;
            EXPECT_NE(std::string(problem).find(c.problem), std::string::npos)
                << c.name << ": " << problem;
        }
    }
    ModelPtr quad(mdlLoadQuadModel(), &mdlDestroyModel);
    EXPECT_EQ(mdlDrawableProblem(quad.get()), nullptr);
}

TEST(ModelLoader, ShortBlockHeadersReadMissingFieldsAsZero) {
    OwnedModel grid = gridModel(20, fmt::kGLUnsignedShort);
    demoModelRec record = grid.record();
    MemFile file;
    ModelWriteOptions opt;
    opt.blockHeaderSize = 20;
    // Twenty bytes reach to the end of itemCount, so this header still describes the whole model.
    ASSERT_NE(loadModelFile(file.set(encodeModel(record, opt).bytes)), nullptr);
    // With 16 bytes there is no itemCount: no vertices, no indices, arrays as stored.
    for (std::uint32_t size : {0u, 4u, 8u, 12u, 16u}) {
        SCOPED_TRACE(size);
        opt.blockHeaderSize = size;
        ModelPtr model = loadModelFile(file.set(encodeModel(record, opt).bytes));
        ASSERT_NE(model, nullptr);
        EXPECT_EQ(model->numVertices, 0u);
        EXPECT_EQ(model->numElements, 0u);
        // The thresholds show where each field ends: the array size needs 4 bytes, the type 8, the
        // component count 16. With 12 bytes, for example, normals are still kGLFloat and arrays
        // keep their size, but positionSize reads as 0.
        EXPECT_EQ(model->positionSize, size >= 16 ? 3u : 0u);
        EXPECT_EQ(model->normalType, size >= 8 ? fmt::kGLFloat : 0u);
        EXPECT_EQ(model->positionArraySize, size >= 4 ? record.positionArraySize : 0);
        if (size >= 4) {
            EXPECT_EQ(bytesOf(model->normals, model->normalArraySize),
                      bytesOf(record.normals, record.normalArraySize));
        }
        // The pointers are set even at size 0, where the array sizes read as zero. bytesOf would
        // hide a null, so they are checked directly.
        ASSERT_NE(model->positions, nullptr);
        ASSERT_NE(model->texcoords, nullptr);
        ASSERT_NE(model->normals, nullptr);
        ASSERT_NE(model->elements, nullptr);
    }
}

TEST(ModelLoader, RefusesEveryTruncation) {
    // 16-bit indices are stored as they are and 32-bit ones are narrowed, so both ways of reading
    // the element array meet a cut file.
    for (std::uint32_t type : {fmt::kGLUnsignedShort, fmt::kGLUnsignedInt}) {
        OwnedModel grid = gridModel(12, type);
        demoModelRec record = grid.record();
        // Reversed order, so the blocks the loader reads first are the ones cut.
        ModelWriteOptions opt;
        opt.blockOrder = {fmt::Block::Normal, fmt::Block::Texcoord, fmt::Block::Position,
                          fmt::Block::Element};
        for (const ModelWriteOptions& o : {ModelWriteOptions{}, opt}) {
            EncodedModel e = encodeModel(record, o);
            MemFile file;
            ASSERT_NE(loadModelFile(file.set(e.bytes)), nullptr);
            // Runs from the empty file to one byte short of the whole. This relies on every
            // encoded byte being needed: with trailingBytes set, the longest cuts would still
            // load.
            for (std::size_t length = 0; length < e.bytes.size(); ++length) {
                ASSERT_EQ(loadModelFile(file.set(e.bytes, length)), nullptr) << "cut at " << length;
            }
        }
    }
}

// Counts and sizes that claim far more than a small file holds are refused before anything is
// allocated for them: the cost stays that of the file.
TEST(ModelLoader, RefusesBombsBeforeAllocatingForThem) {
    using B = fmt::Block;
    struct Bomb {
        const char* name;
        // Matters for the row of 32-bit indices, which the loader narrows into an array of its
        // own; the other rows use 16-bit ones.
        std::uint32_t elementType;
        B block;
        std::size_t field;
        std::uint32_t value;
    };
    const Bomb bombs[] = {
        {"element dataSize 2^31 - 1", fmt::kGLUnsignedShort, B::Element, kDataSize, 0x7FFFFFFF},
        {"position dataSize 2^31 - 1", fmt::kGLUnsignedShort, B::Position, kDataSize, 0x7FFFFFFF},
        {"2^32 - 1 32-bit indices", fmt::kGLUnsignedInt, B::Element, kItemCount, 0xFFFFFFFF},
        {"2^32 - 1 vertices", fmt::kGLUnsignedShort, B::Position, kItemCount, 0xFFFFFFFF},
        {"2^32 - 1 components", fmt::kGLUnsignedShort, B::Normal, kComponentCount, 0xFFFFFFFF},
    };
    MemFile file;
    for (const Bomb& b : bombs) {
        OwnedModel grid = gridModel(20, b.elementType);
        EncodedModel e = encodeModel(grid.record());
        storeU32(e.bytes, field(e, b.block, b.field), b.value);
        // The file is built before the measured run, so its own memory is not part of what the
        // loader is charged with.
        const char* path = file.set(e.bytes);
        // The result leaves the measured function as a number, 1 for a model and 0 for a refusal,
        // and the expectations are checked outside it. A model loaded by mistake is freed inside.
        MeasuredRun run = measurePeak([path] {
            demoModelRec* model = mdlLoadModel(path);
            mdlDestroyModel(model);
            return model != nullptr ? 1 : 0;
        });
        EXPECT_EQ(run.result, 0) << b.name;
        // The limit is 8388608, while a dataSize of 2^31 - 1 claims about 256 times as much, so a
        // single allocation made on trust would show.
        EXPECT_LT(run.peakGrowth, 8ll << 20) << b.name;
    }
}

// The ground quad, against its tables.
TEST(QuadModel, HoldsTheGroundQuad) {
    ModelPtr quad(mdlLoadQuadModel(), &mdlDestroyModel);
    ASSERT_NE(quad, nullptr);
    const float positions[] = {-200, 0, -200, 200, 0, -200, 200, 0, 200, -200, 0, 200};
    const float texcoords[] = {0, 1, 1, 1, 1, 0, 0, 0};
    const float normals[] = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1};
    // Two triangles sharing the diagonal from vertex 0 to vertex 2, both counter-clockwise when
    // seen from above: for 0, 2, 1 the cross product of the edges 0-2 and 0-1 points along +y.
    const std::uint16_t indices[] = {0, 2, 1, 0, 3, 2};
    demoModelRec want{};
    want.numVertices = 4;
    // The record's pointers are to non-const bytes, hence the casts; the comparison only reads.
    // want borrows these local arrays and must never be given to mdlDestroyModel.
    want.positions = const_cast<std::uint8_t*>(reinterpret_cast<const std::uint8_t*>(positions));
    want.positionType = fmt::kGLFloat;
    want.positionSize = 3;
    // Sizes are in bytes: 4 vertices * 3 floats * 4 bytes is 48, the texture coordinates take 4 *
    // 2 * 4 = 32, and 6 indices of 2 bytes take 12.
    want.positionArraySize = 48;
    want.texcoords = const_cast<std::uint8_t*>(reinterpret_cast<const std::uint8_t*>(texcoords));
    want.texcoordType = fmt::kGLFloat;
    want.texcoordSize = 2;
    want.texcoordArraySize = 32;
    want.normals = const_cast<std::uint8_t*>(reinterpret_cast<const std::uint8_t*>(normals));
    want.normalType = fmt::kGLFloat;
    want.normalSize = 3;
    want.normalArraySize = 48;
    want.elements = const_cast<std::uint8_t*>(reinterpret_cast<const std::uint8_t*>(indices));
    want.elementType = fmt::kGLUnsignedShort;
    want.numElements = 6;
    want.elementArraySize = 12;
    expectSameModel(*quad, want);
    EXPECT_EQ(quad->primType, fmt::kGLTriangles);
}

TEST(QuadModel, RecordsAreIndependent) {
    ModelPtr first(mdlLoadQuadModel(), &mdlDestroyModel);
    ModelPtr second(mdlLoadQuadModel(), &mdlDestroyModel);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first->positions, second->positions);
    EXPECT_NE(first->elements, second->elements);
    // Copied before the first record is touched. Overwriting and then freeing the first would show
    // up in the second if they shared storage, since the corner positions are not all zero.
    auto keep = bytesOf(second->positions, second->positionArraySize);
    std::memset(first->positions, 0, static_cast<std::size_t>(first->positionArraySize));
    first.reset();
    EXPECT_EQ(bytesOf(second->positions, second->positionArraySize), keep);
    EXPECT_EQ(second->numVertices, 4u);
}

} // namespace
