// SPDX-License-Identifier: MIT
// Writes the fuzzers' seed corpora, made by the same generators as the tests' fixtures:
// writeSeeds DIR makes DIR/model, DIR/image and DIR/mesh_nesting.
#include "support/MeshFixtures.h"
#include "support/assetFixtures.h"

#include <cstdio>
#include <exception>
#include <filesystem>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    try {
        std::filesystem::path dir = argv[1];
        quillmere::fixtures::writeModelSeeds(dir / "model");
        quillmere::fixtures::writeImageSeeds(dir / "image");
        quillmere::fixtures::writeNestingSeeds(dir / "mesh_nesting");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", argv[0], e.what());
        return 1;
    }
    return 0;
}
