// SPDX-License-Identifier: MIT
// Images as the tests hold them: rows of pixels one after the other, top or bottom row first.
#ifndef QUILLMERE_TESTS_SUPPORT_ROWS_H
#define QUILLMERE_TESTS_SUPPORT_ROWS_H

#include <cstddef>
#include <vector>

namespace testsupport {

// The rows of `pixels`, `rowLength` elements each, in the opposite order: a frame read back
// bottom row first becomes one that starts at the top, and the other way round.
template <class T>
std::vector<T> rowsFlipped(const std::vector<T>& pixels, std::size_t rowLength) {
    std::vector<T> out;
    out.reserve(pixels.size());
    for (std::size_t row = pixels.size() / rowLength; row-- > 0;) {
        const auto begin = pixels.begin() + static_cast<std::ptrdiff_t>(row * rowLength);
        out.insert(out.end(), begin, begin + static_cast<std::ptrdiff_t>(rowLength));
    }
    return out;
}

} // namespace testsupport

#endif
