// SPDX-License-Identifier: MIT
// Interface files come from a host's bundle: any bytes must decode to a coder or fail cleanly.
#include "platform/NSCoder.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string error;
    auto coder = NSCoder::decodeInterface(
        std::string_view(reinterpret_cast<const char*>(data), size), &error);
    if (coder) {
        const CGSize s = coder->size();
        // What a decoded file promises the view it creates.
        if (coder->className().empty() || !std::isfinite(s.width) || !std::isfinite(s.height) ||
            s.width < 0 || s.height < 0 || s.width > 65536 || s.height > 65536)
            std::abort();
    } else if (error.empty()) {
        std::abort();
    }
    return 0;
}
