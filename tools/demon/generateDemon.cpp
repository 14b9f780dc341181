// SPDX-License-Identifier: MIT
// quillmere-demon DIR: writes the default character (demon.model, demon.png) into DIR. The
// module's build runs it to fill the module's resource folder.
#include "tools/demon/demon.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: quillmere-demon OUTPUT_DIR\n");
        return 2;
    }
    std::string error;
    if (!quillmere::demon::writeFiles(argv[1], error)) {
        std::fprintf(stderr, "quillmere-demon: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
