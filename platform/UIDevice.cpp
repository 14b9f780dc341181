// SPDX-License-Identifier: MIT
#include "platform/UIDevice.h"

#include <mutex>
#include <string>
#include <utility>

// Serves one process-wide device whose system version is read and replaced under one mutex;
// setting an empty version brings back kPlatformSystemVersion.
UIDevice& UIDevice::currentDevice() {
    static UIDevice device;
    return device;
}

NSString UIDevice::systemVersion() const {
    std::lock_guard lock(mutex_);
    return NSString(version_);
}

void UIDevice::setSystemVersion(std::string version) {
    std::lock_guard lock(mutex_);
    version_ = version.empty() ? std::string(kPlatformSystemVersion) : std::move(version);
}
