// SPDX-License-Identifier: MIT
// The words for why the loader refuses a model file, which mdlLastError and quillmere-model's
// info and validate show. Each call fills a Problem in place (the loader must not allocate to
// say it is out of memory, nor throw).
#ifndef QUILLMERE_ASSETS_MODEL_PROBLEMS_H
#define QUILLMERE_ASSETS_MODEL_PROBLEMS_H

#include "assets/modelFormat.h"

#include <cstdint>

namespace quillmere::modelformat {

struct Problem {
    char check[48] = {};   // which check refuses the file: "magic", "texcoord item count", ...
    char reason[400] = {}; // why, in words
};

// "<check>: <reason>": a refusal told in one line, as mdlLastError and quillmere-model say it.
struct ProblemLine {
    char text[sizeof Problem::check + sizeof Problem::reason + 2];
};
ProblemLine lineOf(const Problem& p);

const char* blockName(Block block);
// "GL_FLOAT", "GL_UNSIGNED_SHORT", ...; "0x1234" for a type without a GL name.
struct TypeName {
    char text[24];
};
TypeName glTypeName(std::uint32_t type);

namespace problem {

void noPath(Problem& p);
void notRegular(Problem& p);
void cannotOpen(Problem& p, int error);
void cannotRead(Problem& p);
void outOfMemory(Problem& p, std::uint64_t bytes);
void fileHeaderShort(Problem& p, std::uint64_t fileSize);
// The magic's first byte `at` that differs (kMagicLength: the byte after it, which must be 0).
void magic(Problem& p, std::size_t at, unsigned char found);
void version(Problem& p, std::uint32_t major, std::uint32_t minor);
void tableOfContentsShort(Problem& p, std::uint64_t fileSize);
void blockHeaderSize(Problem& p, std::uint32_t size);
void blockHeaderPastEnd(Problem& p, Block b, std::uint32_t offset, std::uint32_t headerSize,
                        std::uint64_t fileSize);
void negativeDataSize(Problem& p, Block b, std::int32_t dataSize);
void dataPastEnd(Problem& p, Block b, std::int32_t dataSize, std::uint64_t dataOffset,
                 std::uint64_t fileSize);
void shortIndices32(Problem& p, std::uint32_t count, std::int32_t dataSize);
void shortIndices(Problem& p, std::uint32_t count, std::uint32_t type, std::uint64_t need,
                  std::int32_t dataSize);
void index32TooLarge(Problem& p, std::uint64_t at, std::uint32_t value);
void attributeOverflow(Problem& p, Block b, const BlockHeader& h);
void attributeShort(Problem& p, Block b, const BlockHeader& h, std::uint64_t need);
void itemCount(Problem& p, Block b, std::uint32_t items, std::uint32_t positions);
void indexRange(Problem& p, std::uint64_t at, std::uint32_t value, std::uint32_t vertices);
void noVertices(Problem& p, std::uint32_t indices);

} // namespace problem
} // namespace quillmere::modelformat

#endif
