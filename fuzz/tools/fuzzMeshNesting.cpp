// SPDX-License-Identifier: MIT
// Any bytes as a mesh file of each format whose nesting the converter measures before assimp
// reads it (the first byte chooses the file name, and so the format): the measure must not read
// outside the bytes, loop, or recurse, whatever the records, chunks, brackets and links claim.
#include "support/MeshFixtures.h"
#include "tools/quillmere-model/meshNesting.h"

#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::vector<std::uint8_t> bytes(data + 1, data + size);
    const char* name = quillmere::fixtures::kNestingFuzzNames[data[0] % 8];
    volatile bool refused = quillmere::tools::nestingProblem(bytes, name).has_value();
    (void)refused;
    return 0;
}
