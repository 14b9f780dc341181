// SPDX-License-Identifier: MIT
// What the platform lends its backends (platform/backend/Backend.h): the platform API's own log and
// context queries.
#include "PlatformInternal.h"
#include "platform/EAGLContext.h"
#include "platform/NSLog.h"
#include "platform/backend/Backend.h"

namespace quillmere::platform {

const PlatformServices& platformServices() {
    static const PlatformServices services{&NSLog, &currentGLMajorVersion, &EAGLHasExtension};
    return services;
}

} // namespace quillmere::platform
