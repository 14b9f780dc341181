// SPDX-License-Identifier: MIT
#include "host/Failure.h"

#include <cstdio>

namespace host {

// Returns 1 as a failing exit status; any '%' in `message` prints literally.
int fail(const std::string& message) {
    std::fprintf(stderr, "quillmere: %s\n", message.c_str());
    return 1;
}

} // namespace host
