// SPDX-License-Identifier: MIT
// The device the process runs on, as far as the module asks about it: its system version.
#ifndef QUILLMERE_PLATFORM_UIDEVICE_H
#define QUILLMERE_PLATFORM_UIDEVICE_H

#include "platform/NSString.h"

#include <mutex>
#include <string>

// The system version this platform layer reports unless told otherwise: the version of the
// system the module was built for, on which the display link is there.
inline constexpr const char* kPlatformSystemVersion = "7.1";

class UIDevice {
public:
    static UIDevice& currentDevice();
    NSString systemVersion() const;
    // Host and test API: report another version from now on (an older one leads the module to
    // its timer instead of the display link). An empty string restores the platform's own.
    void setSystemVersion(std::string version);

private:
    UIDevice() = default;
    mutable std::mutex mutex_;
    std::string version_ = kPlatformSystemVersion;
};

#endif
