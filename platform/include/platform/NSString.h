// SPDX-License-Identifier: MIT
// Strings: std::string with the comparison the platform offers, numeric runs included.
#ifndef QUILLMERE_PLATFORM_NSSTRING_H
#define QUILLMERE_PLATFORM_NSSTRING_H

#include <string>
#include <string_view>

enum NSComparisonResult { NSOrderedAscending = -1, NSOrderedSame = 0, NSOrderedDescending = 1 };

using NSStringCompareOptions = unsigned;
// Runs of ASCII digits compare by their numeric value ("10.0" after "3.1", "3.1.2" after "3.1").
inline constexpr NSStringCompareOptions NSNumericSearch = 64;

// Compares `string` with `other` byte by byte (with NSNumericSearch, digit runs by value);
// NSOrderedAscending when `string` comes first.
NSComparisonResult NSStringCompare(std::string_view string, std::string_view other,
                                   NSStringCompareOptions options);

class NSString : public std::string {
public:
    using std::string::string;
    NSString() = default;
    NSString(std::string string) : std::string(std::move(string)) {}
    NSComparisonResult compare(std::string_view other, NSStringCompareOptions options = 0) const {
        return NSStringCompare(*this, other, options);
    }
};

#endif
