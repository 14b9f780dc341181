// SPDX-License-Identifier: MIT
// Model file loader and the built-in ground quad. Records and their arrays are C heap blocks so
// that a C host can release them with mdlDestroyModel; nothing here keeps state between calls.
#include "assets/modelUtil.h"

#include "assets/modelFormat.h"
#include "assets/modelLayout.h"
#include "assets/modelProblems.h"
#include "assets/regularFile.h"
#include "cpuClones.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>

namespace {

namespace fmt = quillmere::modelformat;
namespace problem = quillmere::modelformat::problem;

using File = quillmere::assets::RegularFile;

// Why the last load on this thread failed, or "" after one that did not. A fixed buffer:
// saying that memory ran out must not need any.
thread_local fmt::ProblemLine tLastError;

constexpr std::size_t kIndexBlock = 1024;

// Narrows one block of 32-bit indices, ORing their high halves into high and keeping the
// largest narrowed value. A fixed length, and src and dst not overlapping, let the compiler
// vectorise the loop without runtime checks.
inline void narrowBlock(const std::uint32_t* __restrict src, std::uint16_t* __restrict dst,
                        std::uint32_t& high, std::uint16_t& largest) {
    std::uint32_t h = 0;
    std::uint16_t m = 0;
    for (std::size_t j = 0; j < kIndexBlock; ++j) {
        h |= src[j];
        dst[j] = static_cast<std::uint16_t>(src[j]);
        m = dst[j] > m ? dst[j] : m;
    }
    high |= h >> 16;
    largest = m > largest ? m : largest;
}

// Narrows count 32-bit indices at src to 16-bit ones at dst, front to back, and returns the
// largest, or a value of 65535 or more when any index does not fit. dst may lie in the same
// array at or below src: an output never reaches input not yet read, and a block whose output
// overlaps its own input is copied out first. Built for AVX2 as well on x86-64.
QUILLMERE_AVX2_CLONES std::uint32_t narrowIndices(const std::uint8_t* src, std::uint8_t* dst,
                                                  std::size_t count) {
    std::uint32_t high = 0;
    std::uint16_t largest = 0;
    std::size_t i = 0;
    for (; i + kIndexBlock <= count; i += kIndexBlock) {
        const std::uint8_t* in = src + 4 * i;
        std::uint8_t* out = dst + 2 * i;
        if (out + 2 * kIndexBlock <= in) {
            narrowBlock(reinterpret_cast<const std::uint32_t*>(in),
                        reinterpret_cast<std::uint16_t*>(out), high, largest);
        } else {
            std::uint32_t copy[kIndexBlock];
            std::memcpy(copy, in, sizeof copy);
            narrowBlock(copy, reinterpret_cast<std::uint16_t*>(out), high, largest);
        }
    }
    for (; i < count; ++i) {
        std::uint32_t in;
        std::memcpy(&in, src + 4 * i, 4);
        auto out = static_cast<std::uint16_t>(in);
        high |= in >> 16;
        largest = out > largest ? out : largest;
        std::memcpy(dst + 2 * i, &out, 2);
    }
    return high != 0 ? 0xFFFFFFFF : largest;
}

// The largest of count indices of type T, in the same blocked form.
template <typename T>
std::uint32_t largestIndex(const T* idx, std::size_t count) {
    constexpr std::size_t kBlock = kIndexBlock;
    T largest = 0;
    std::size_t i = 0;
    for (; i + kBlock <= count; i += kBlock) {
        const T* block = idx + i;
        for (std::size_t j = 0; j < kBlock; ++j) {
            largest = block[j] > largest ? block[j] : largest;
        }
    }
    for (; i < count; ++i) {
        largest = idx[i] > largest ? idx[i] : largest;
    }
    return largest;
}

// 16-bit indices: baseline x86-64 has no unsigned 16-bit max and emulates it with a two-step
// chain per vector, which AVX2's vpmaxuw replaces (NEON's umax is baseline on arm64).
QUILLMERE_AVX2_CLONES std::uint32_t largestShortIndex(const std::uint16_t* idx, std::size_t count) {
    return largestIndex(idx, count);
}

// The first byte of the magic field that does not match, kMagicLength for the one after the
// magic, which must be 0; kMagicFieldSize when it matches.
std::size_t magicMismatch(const fmt::FileHeader& header) {
    for (std::size_t i = 0; i < fmt::kMagicLength; ++i) {
        if (header.magic[i] != fmt::kMagic[i]) {
            return i;
        }
    }
    return header.magic[fmt::kMagicLength] != 0 ? fmt::kMagicLength : fmt::kMagicFieldSize;
}

// Whether an attribute array holds at least the itemCount vertices its header claims, or
// else why not. Types of unknown size are taken as they stand: GL refuses them before it reads
// any vertex.
bool attributeLongEnough(fmt::Block which, const fmt::BlockHeader& h, fmt::Problem& p) {
    // Two 32-bit counts multiply exactly in 64 bits; the component size could still carry the
    // product past 64 bits and round it down to a size that seems to fit.
    std::uint64_t need = 0;
    if (__builtin_mul_overflow(std::uint64_t{h.itemCount} * h.componentCount,
                               std::uint64_t{fmt::componentByteSize(h.dataType)}, &need)) {
        problem::attributeOverflow(p, which, h);
        return false;
    }
    if (need > static_cast<std::uint64_t>(h.dataSize)) {
        problem::attributeShort(p, which, h, need);
        return false;
    }
    return true;
}

// The first index at or past `vertices`, which the caller knows is there, told in `p`.
template <typename T>
void indexOutOfRange(const std::uint8_t* elements, std::uint32_t count, std::uint32_t vertices,
                     fmt::Problem& p) {
    for (std::uint32_t i = 0; i < count; ++i) {
        T v;
        std::memcpy(&v, elements + sizeof(T) * i, sizeof(T));
        if (v >= vertices) {
            problem::indexRange(p, i, v, vertices);
            return;
        }
    }
}

// The file header, read and checked: its magic and version.
bool readFileHeader(const File& file, fmt::FileLayout& layout, fmt::Problem& p) {
    if (*layout.fileSize < fmt::kFileHeaderSize) {
        problem::fileHeaderShort(p, *layout.fileSize);
        return false;
    }
    fmt::FileHeader header{};
    if (!file.readAt(0, &header, sizeof header)) {
        problem::cannotRead(p);
        return false;
    }
    layout.header = header;
    if (const std::size_t at = magicMismatch(header); at != fmt::kMagicFieldSize) {
        problem::magic(p, at, static_cast<unsigned char>(header.magic[at]));
        return false;
    }
    if (!fmt::versionAccepted(header.versionMajor, header.versionMinor)) {
        problem::version(p, header.versionMajor, header.versionMinor);
        return false;
    }
    return true;
}

// The table of contents, read and its blockHeaderSize checked.
bool readTableOfContents(const File& file, fmt::FileLayout& layout, fmt::Problem& p) {
    if (*layout.fileSize < fmt::kTableOfContentsOffset + fmt::kTableOfContentsSize) {
        problem::tableOfContentsShort(p, *layout.fileSize);
        return false;
    }
    fmt::TableOfContents toc{};
    if (!file.readAt(fmt::kTableOfContentsOffset, &toc, sizeof toc)) {
        problem::cannotRead(p);
        return false;
    }
    layout.toc = toc;
    if (toc.blockHeaderSize > fmt::kBlockHeaderSize) {
        problem::blockHeaderSize(p, toc.blockHeaderSize);
        return false;
    }
    return true;
}

// Every block header that lies inside the file; a header shorter than 20 bytes leaves the
// fields the file lacks at 0. Each is checked when the loader comes to its block.
bool readBlockHeaders(const File& file, fmt::FileLayout& layout, fmt::Problem& p) {
    const fmt::TableOfContents& toc = *layout.toc;
    for (int b = 0; b < fmt::kBlockCount; ++b) {
        const std::uint64_t offset = fmt::blockOffset(toc, static_cast<fmt::Block>(b));
        if (offset + toc.blockHeaderSize > *layout.fileSize) {
            continue;
        }
        fmt::BlockHeader header{};
        if (!file.readAt(static_cast<long long>(offset), &header, toc.blockHeaderSize)) {
            problem::cannotRead(p);
            return false;
        }
        layout.blocks[static_cast<std::size_t>(b)] = header;
    }
    return true;
}

// A block as found in the file, with its header fields checked against the file's size.
struct Block {
    fmt::BlockHeader header;
    long long dataOffset;
};

class Loader {
public:
    // Each refusal is told in `problem`.
    Loader(const File& file, const fmt::FileLayout& layout, fmt::Problem& problem)
        : file_(file), layout_(layout), fileSize_(static_cast<long long>(*layout.fileSize)),
          blockHeaderSize_(layout.toc->blockHeaderSize), problem_(problem) {}

    // The block's header, as readBlockHeaders found it. Refuses a block whose header is not in
    // the file, a negative dataSize and any data that run past the end of the file, before
    // anything is allocated for them.
    bool readBlock(fmt::Block which, Block& block) const {
        const std::uint32_t offset = fmt::blockOffset(*layout_.toc, which);
        const auto& header = layout_.blocks[static_cast<std::size_t>(which)];
        if (!header) {
            problem::blockHeaderPastEnd(problem_, which, offset, blockHeaderSize_,
                                        static_cast<std::uint64_t>(fileSize_));
            return false;
        }
        block.header = *header;
        block.dataOffset = static_cast<long long>(offset) + blockHeaderSize_;
        if (block.header.dataSize < 0) {
            problem::negativeDataSize(problem_, which, block.header.dataSize);
            return false;
        }
        if (block.dataOffset + block.header.dataSize > fileSize_) {
            problem::dataPastEnd(problem_, which, block.header.dataSize,
                                 static_cast<std::uint64_t>(block.dataOffset),
                                 static_cast<std::uint64_t>(fileSize_));
            return false;
        }
        return true;
    }

    // The element block into the record, with largest set to its largest index. The data
    // must hold itemCount indices for every index type whose size is known; 32-bit indices
    // are narrowed to 16 bits, which every GL ES 2.0 device draws.
    bool readElements(demoModelRec& model, std::uint32_t& largest) const {
        Block block{};
        if (!readBlock(fmt::Block::Element, block)) {
            return false;
        }
        model.elementArraySize = block.header.dataSize;
        model.elementType = block.header.dataType;
        model.numElements = block.header.itemCount;
        const std::uint64_t need =
            std::uint64_t{model.numElements} * fmt::componentByteSize(model.elementType);
        if (need > static_cast<std::uint64_t>(block.header.dataSize)) {
            if (model.elementType == fmt::kGLUnsignedInt) {
                problem::shortIndices32(problem_, model.numElements, block.header.dataSize);
            } else {
                problem::shortIndices(problem_, model.numElements, model.elementType, need,
                                      block.header.dataSize);
            }
            return false;
        }
        if ((model.elements = readIndices(block, largest)) == nullptr) {
            return false;
        }
        if (model.elementType == fmt::kGLUnsignedInt) {
            model.elementType = fmt::kGLUnsignedShort;
            model.elementArraySize = static_cast<std::int32_t>(model.numElements * 2);
        }
        return true;
    }

    // The position, texcoord and normal blocks into the record. The positions' itemCount is
    // the model's vertex count, and the texture coordinates and normals must hold as many.
    bool readAttributes(demoModelRec& model) const {
        struct Attribute {
            fmt::Block which;
            std::uint8_t** data;
            std::uint32_t* type;
            std::uint32_t* size;
            std::int32_t* arraySize;
        };
        const Attribute attributes[] = {
            {fmt::Block::Position, &model.positions, &model.positionType, &model.positionSize,
             &model.positionArraySize},
            {fmt::Block::Texcoord, &model.texcoords, &model.texcoordType, &model.texcoordSize,
             &model.texcoordArraySize},
            {fmt::Block::Normal, &model.normals, &model.normalType, &model.normalSize,
             &model.normalArraySize},
        };
        for (const Attribute& a : attributes) {
            Block block{};
            if (!readBlock(a.which, block)) {
                return false;
            }
            *a.arraySize = block.header.dataSize;
            *a.type = block.header.dataType;
            *a.size = block.header.componentCount;
            if (a.which == fmt::Block::Position) {
                model.numVertices = block.header.itemCount;
            } else if (block.header.itemCount != model.numVertices) {
                problem::itemCount(problem_, a.which, block.header.itemCount, model.numVertices);
                return false;
            }
            if (!attributeLongEnough(a.which, block.header, problem_) ||
                (*a.data = readData(block)) == nullptr) {
                return false;
            }
        }
        return true;
    }

private:
    // An array of the block's dataSize bytes, read in one go; a zero-sized array still gets a
    // block of its own so that a loaded record always holds all four arrays.
    std::uint8_t* readData(const Block& block) const {
        auto size = static_cast<std::size_t>(block.header.dataSize);
        auto* data = static_cast<std::uint8_t*>(std::malloc(std::max<std::size_t>(size, 1)));
        if (data == nullptr) {
            problem::outOfMemory(problem_, size);
        } else if (!file_.readAt(block.dataOffset, data, size)) {
            problem::cannotRead(problem_);
            std::free(data);
            return nullptr;
        }
        return data;
    }

    // The element array, with largest set to its largest index (0 for index types GL does
    // not draw with). 32-bit indices are narrowed to 16 bits, in place, and a file with one of
    // 65535 or more gives NULL. The data come in with one read per chunk straight into the
    // array, each chunk checked while it is still in cache; a 32-bit chunk lands at its own
    // place in the array, above the 16-bit indices narrowed so far, and the array is cut to its
    // final size at the end.
    std::uint8_t* readIndices(const Block& block, std::uint32_t& largest) const {
        const std::uint32_t type = block.header.dataType;
        const bool narrow = type == fmt::kGLUnsignedInt;
        const std::size_t width = fmt::componentByteSize(type);
        const std::size_t count = block.header.itemCount;
        const std::size_t size =
            narrow ? count * 4 : static_cast<std::size_t>(block.header.dataSize);
        const std::size_t checked =
            (type == fmt::kGLUnsignedByte || type == fmt::kGLUnsignedShort || narrow)
                ? count * width
                : 0;
        auto* data = static_cast<std::uint8_t*>(std::malloc(std::max<std::size_t>(size, 1)));
        if (data == nullptr) {
            problem::outOfMemory(problem_, size);
            return nullptr;
        }
        constexpr std::size_t kChunk = 256 * 1024;
        largest = 0;
        for (std::size_t at = 0; at < size;) {
            std::size_t n = std::min(kChunk, size - at);
            if (!file_.readAt(block.dataOffset + static_cast<long long>(at), data + at, n)) {
                problem::cannotRead(problem_);
                std::free(data);
                return nullptr;
            }
            std::size_t todo = at < checked ? std::min(n, checked - at) : 0;
            if (narrow) {
                largest = std::max(largest, narrowIndices(data + at, data + at / 2, todo / 4));
                if (largest >= 0xFFFF) {
                    tooLargeIndex(block.dataOffset + static_cast<long long>(at), at / 4, todo / 4);
                    std::free(data);
                    return nullptr;
                }
            } else if (type == fmt::kGLUnsignedShort) {
                largest = std::max(
                    largest,
                    largestShortIndex(reinterpret_cast<const std::uint16_t*>(data + at), todo / 2));
            } else if (type == fmt::kGLUnsignedByte) {
                largest = std::max(largest, largestIndex(data + at, todo));
            }
            at += n;
        }
        if (!narrow) {
            return data;
        }
        void* shrunk = std::realloc(data, std::max<std::size_t>(count * 2, 1));
        return shrunk != nullptr ? static_cast<std::uint8_t*>(shrunk) : data;
    }

    // Names the first 32-bit index from the index-th on (count of them, at `offset` in the
    // file) that does not fit 16 bits, once narrowing has found one. Read again from the file:
    // narrowing in place has written over the array's copy.
    void tooLargeIndex(long long offset, std::size_t index, std::size_t count) const {
        std::uint32_t piece[256];
        for (std::size_t done = 0; done < count;) {
            const std::size_t n = std::min(count - done, std::size(piece));
            if (!file_.readAt(offset + static_cast<long long>(4 * done), piece, 4 * n)) {
                break;
            }
            for (std::size_t i = 0; i < n; ++i) {
                if (piece[i] >= 0xFFFF) {
                    problem::index32TooLarge(problem_, index + done + i, piece[i]);
                    return;
                }
            }
            done += n;
        }
        problem::cannotRead(problem_);
    }

    const File& file_;
    const fmt::FileLayout& layout_;
    long long fileSize_;
    std::uint32_t blockHeaderSize_;
    fmt::Problem& problem_;
};

// Every index names a vertex: largest, the largest index, is below the vertex count. Indices of
// a type GL does not draw with are not read, but still need a vertex to name.
bool indicesInRange(const demoModelRec& model, std::uint32_t largest, fmt::Problem& p) {
    if (model.numElements == 0 || largest < model.numVertices) {
        return true;
    }
    if (model.elementType == fmt::kGLUnsignedShort) {
        indexOutOfRange<std::uint16_t>(model.elements, model.numElements, model.numVertices, p);
    } else if (model.elementType == fmt::kGLUnsignedByte) {
        indexOutOfRange<std::uint8_t>(model.elements, model.numElements, model.numVertices, p);
    } else {
        problem::noVertices(p, model.numElements);
    }
    return false;
}

// The file opened, or why not.
bool opened(const File& file, fmt::Problem& p) {
    if (file.isOpen()) {
        return true;
    }
    if (file.notRegular()) {
        problem::notRegular(p);
    } else {
        problem::cannotOpen(p, file.error());
    }
    return false;
}

using Record = std::unique_ptr<demoModelRec, decltype(&mdlDestroyModel)>;

} // namespace

namespace quillmere::modelformat {

// The steps in the order the checks run: the file, its header, its table of contents, then
// block by block, the indices' range last, once the vertex count is known.
demoModelRec* loadModel(const char* path, Problem& p, FileLayout& layout) {
    layout = {};
    if (path == nullptr) {
        problem::noPath(p);
        return nullptr;
    }
    Record model(static_cast<demoModelRec*>(std::calloc(1, sizeof(demoModelRec))),
                 &mdlDestroyModel);
    if (model == nullptr) {
        problem::outOfMemory(p, sizeof(demoModelRec));
        return nullptr;
    }
    File file(path);
    if (!opened(file, p)) {
        return nullptr;
    }
    layout.fileSize = static_cast<std::uint64_t>(file.size());
    if (!readFileHeader(file, layout, p) || !readTableOfContents(file, layout, p) ||
        !readBlockHeaders(file, layout, p)) {
        return nullptr;
    }
    const Loader loader(file, layout, p);
    std::uint32_t largest = 0;
    if (!loader.readElements(*model, largest) || !loader.readAttributes(*model) ||
        !indicesInRange(*model, largest, p)) {
        return nullptr;
    }
    return model.release();
}

} // namespace quillmere::modelformat

namespace {

// What glVertexAttribPointer takes, and what it says of an attribute that it does not.
struct AttributeProblems {
    const char* components;
    const char* type;
    const char* halfFloat;
    const char* shortArray;
};

constexpr AttributeProblems kPositionProblems = {
    "the positions have no components or more than 4 per vertex; GL takes 1 to 4",
    "the positions are of a component type GL ES 2.0 does not take (it takes GL_BYTE, "
    "GL_UNSIGNED_BYTE, GL_SHORT, GL_UNSIGNED_SHORT, GL_FIXED and GL_FLOAT)",
    "the positions are GL_HALF_FLOAT_OES, which needs the OES_vertex_half_float extension that "
    "neither OpenGL ES 2.0 nor WebGL 1 has",
    "the position array holds fewer than numVertices vertices"};
constexpr AttributeProblems kTexcoordProblems = {
    "the texture coordinates have no components or more than 4 per vertex; GL takes 1 to 4",
    "the texture coordinates are of a component type GL ES 2.0 does not take (it takes GL_BYTE, "
    "GL_UNSIGNED_BYTE, GL_SHORT, GL_UNSIGNED_SHORT, GL_FIXED and GL_FLOAT)",
    "the texture coordinates are GL_HALF_FLOAT_OES, which needs the OES_vertex_half_float "
    "extension that neither OpenGL ES 2.0 nor WebGL 1 has",
    "the texture coordinate array holds fewer than numVertices vertices"};
constexpr AttributeProblems kNormalProblems = {
    "the normals have no components or more than 4 per vertex; GL takes 1 to 4",
    "the normals are of a component type GL ES 2.0 does not take (it takes GL_BYTE, "
    "GL_UNSIGNED_BYTE, GL_SHORT, GL_UNSIGNED_SHORT, GL_FIXED and GL_FLOAT)",
    "the normals are GL_HALF_FLOAT_OES, which needs the OES_vertex_half_float extension that "
    "neither OpenGL ES 2.0 nor WebGL 1 has",
    "the normal array holds fewer than numVertices vertices"};

const char* attributeProblem(const std::uint8_t* data, std::uint32_t type, std::uint32_t size,
                             std::int32_t arraySize, std::uint32_t vertices,
                             const AttributeProblems& problems) {
    if (data == nullptr && arraySize == 0) {
        return nullptr; // an attribute the model does not have is not set up
    }
    if (size < 1 || size > 4) {
        return problems.components;
    }
    switch (type) {
    case fmt::kGLByte:
    case fmt::kGLUnsignedByte:
    case fmt::kGLShort:
    case fmt::kGLUnsignedShort:
    case fmt::kGLFixed:
    case fmt::kGLFloat:
        break;
    case fmt::kGLHalfFloatOES:
        return problems.halfFloat;
    default:
        return problems.type;
    }
    std::uint64_t need = std::uint64_t{vertices} * size * fmt::componentByteSize(type);
    if (data == nullptr || arraySize < 0 || need > static_cast<std::uint64_t>(arraySize)) {
        return problems.shortArray;
    }
    return nullptr;
}

// The ground quad: 400 x 400 in the plane y = 0. Both triangles wind counter-clockwise seen from
// +y, so their front faces look up, toward the eye above the floor. The normals are (0, 0, 1)
// all the same, not the plane's own (0, 1, 0): the reflection shader reads them in the quad's
// own frame, where (0, 0, 1) is a floor that does not lean.
constexpr float kQuadPositions[] = {-200, 0, -200, 200, 0, -200, 200, 0, 200, -200, 0, 200};
constexpr float kQuadTexcoords[] = {0, 1, 1, 1, 1, 0, 0, 0};
constexpr float kQuadNormals[] = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1};
constexpr std::uint16_t kQuadIndices[] = {0, 2, 1, 0, 3, 2};

std::uint8_t* heapCopy(const void* table, std::size_t size) {
    auto* copy = static_cast<std::uint8_t*>(std::malloc(size));
    if (copy != nullptr) {
        std::memcpy(copy, table, size);
    }
    return copy;
}

} // namespace

extern "C" {

demoModelRec* mdlLoadModel(const char* filepathname) {
    fmt::Problem problem;
    fmt::FileLayout layout;
    demoModelRec* model = fmt::loadModel(filepathname, problem, layout);
    tLastError = model == nullptr ? fmt::lineOf(problem) : fmt::ProblemLine{};
    return model;
}

const char* mdlLastError(void) {
    return tLastError.text;
}

demoModelRec* mdlLoadQuadModel(void) {
    auto* model = static_cast<demoModelRec*>(std::calloc(1, sizeof(demoModelRec)));
    if (model == nullptr) {
        return nullptr;
    }
    model->positionType = fmt::kGLFloat;
    model->positionSize = 3;
    model->positionArraySize = sizeof kQuadPositions;
    model->positions = heapCopy(kQuadPositions, sizeof kQuadPositions);

    model->texcoordType = fmt::kGLFloat;
    model->texcoordSize = 2;
    model->texcoordArraySize = sizeof kQuadTexcoords;
    model->texcoords = heapCopy(kQuadTexcoords, sizeof kQuadTexcoords);

    model->normalType = fmt::kGLFloat;
    model->normalSize = 3;
    model->normalArraySize = sizeof kQuadNormals;
    model->normals = heapCopy(kQuadNormals, sizeof kQuadNormals);

    model->elementArraySize = sizeof kQuadIndices;
    model->elements = heapCopy(kQuadIndices, sizeof kQuadIndices);
    model->primType = fmt::kGLTriangles;
    model->numElements = 6;
    model->elementType = fmt::kGLUnsignedShort;

    model->numVertices = static_cast<std::uint32_t>(model->positionArraySize) /
                         (model->positionSize * static_cast<std::uint32_t>(sizeof(float)));

    if (model->positions == nullptr || model->texcoords == nullptr || model->normals == nullptr ||
        model->elements == nullptr) {
        mdlDestroyModel(model);
        return nullptr;
    }
    return model;
}

const char* mdlDrawableProblem(const demoModelRec* model) {
    const demoModelRec& m = *model;
    if (const char* problem =
            attributeProblem(m.positions, m.positionType, m.positionSize, m.positionArraySize,
                             m.numVertices, kPositionProblems);
        problem != nullptr || m.positions == nullptr) {
        return problem != nullptr ? problem : "the model has no positions";
    }
    for (const char* problem :
         {attributeProblem(m.texcoords, m.texcoordType, m.texcoordSize, m.texcoordArraySize,
                           m.numVertices, kTexcoordProblems),
          attributeProblem(m.normals, m.normalType, m.normalSize, m.normalArraySize, m.numVertices,
                           kNormalProblems)}) {
        if (problem != nullptr) {
            return problem;
        }
    }
    if (m.elementType != fmt::kGLUnsignedByte && m.elementType != fmt::kGLUnsignedShort) {
        return "the indices are of a type GL ES 2.0 does not draw with (it draws with "
               "GL_UNSIGNED_BYTE and GL_UNSIGNED_SHORT indices)";
    }
    if (m.numElements > INT32_MAX) {
        return "the model has more indices than one draw call takes (2^31 - 1)";
    }
    std::uint32_t indexSize = fmt::componentByteSize(m.elementType);
    if (m.elements == nullptr || m.elementArraySize < 0 ||
        std::uint64_t{m.numElements} * indexSize > static_cast<std::uint64_t>(m.elementArraySize)) {
        return "the element array holds fewer than numElements indices";
    }
    std::uint32_t largest =
        indexSize == 2
            ? largestShortIndex(reinterpret_cast<const std::uint16_t*>(m.elements), m.numElements)
            : largestIndex(m.elements, m.numElements);
    if (m.numElements > 0 && largest >= m.numVertices) {
        return "an index names a vertex past the last one";
    }
    return nullptr;
}

void mdlDestroyModel(demoModelRec* model) {
    if (model == nullptr) {
        return;
    }
    std::free(model->elements);
    std::free(model->positions);
    std::free(model->normals);
    std::free(model->texcoords);
    std::free(model);
}

} // extern "C"
