// SPDX-License-Identifier: MIT
#include "platform/NSString.h"

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

NSComparisonResult order(int difference) {
    return difference < 0 ? NSOrderedAscending
                          : (difference > 0 ? NSOrderedDescending : NSOrderedSame);
}

// The digit runs starting at a[i] and b[j] by their values, of any length: leading zeros
// dropped, the longer run is larger, and runs of one length compare digit by digit. Moves i and
// j past the runs.
NSComparisonResult compareDigitRuns(std::string_view a, size_t& i, std::string_view b, size_t& j) {
    size_t endA = i;
    while (endA < a.size() && isDigit(a[endA]))
        ++endA;
    size_t endB = j;
    while (endB < b.size() && isDigit(b[endB]))
        ++endB;
    while (i + 1 < endA && a[i] == '0')
        ++i;
    while (j + 1 < endB && b[j] == '0')
        ++j;
    if (endA - i != endB - j)
        return endA - i < endB - j ? NSOrderedAscending : NSOrderedDescending;
    const int c = a.substr(i, endA - i).compare(b.substr(j, endB - j));
    i = endA;
    j = endB;
    return order(c);
}

} // namespace

NSComparisonResult NSStringCompare(std::string_view a, std::string_view b,
                                   NSStringCompareOptions options) {
    const bool numeric = (options & NSNumericSearch) != 0;
    size_t i = 0;
    size_t j = 0;
    while (i < a.size() && j < b.size()) {
        if (numeric && isDigit(a[i]) && isDigit(b[j])) {
            if (NSComparisonResult c = compareDigitRuns(a, i, b, j); c != NSOrderedSame)
                return c;
            continue;
        }
        auto ca = static_cast<unsigned char>(a[i]);
        auto cb = static_cast<unsigned char>(b[j]);
        if (ca != cb)
            return ca < cb ? NSOrderedAscending : NSOrderedDescending;
        ++i;
        ++j;
    }
    const bool aLeft = i < a.size();
    const bool bLeft = j < b.size();
    return aLeft == bLeft ? NSOrderedSame : (bLeft ? NSOrderedAscending : NSOrderedDescending);
}
