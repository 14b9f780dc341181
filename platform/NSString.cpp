#include "platform/NSString.h"

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

NSComparisonResult order(int difference) {
    return difference < 0 ? NSOrderedAscending
                          : (difference > 0 ? NSOrderedDescending : NSOrderedSame);
}

} // namespace

NSComparisonResult NSStringCompare(std::string_view a, std::string_view b,
                                   NSStringCompareOptions options) {
    const bool numeric = (options & NSNumericSearch) != 0;
    size_t i = 0;
    size_t j = 0;
    while (i < a.size() && j < b.size()) {
        if (numeric && isDigit(a[i]) && isDigit(b[j])) {
            // Values of any length: drop leading zeros, then the longer run is larger, and runs
            // of one length compare digit by digit.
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
            int c = a.substr(i, endA - i).compare(b.substr(j, endB - j));
            if (c != 0)
                return order(c);
            i = endA;
            j = endB;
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
