// quillmere: loads the Quillmere module at run time and shows its scene, in a window or
// offscreen, optionally recording the frames.
#include "host/HostOptions.h"
#include "host/HostPaths.h"
#include "host/HostSession.h"

#include <cstdio>
#include <dlfcn.h>
#include <string>
#include <unistd.h>

namespace {

int fail(const std::string& message) {
    std::fprintf(stderr, "quillmere: %s\n", message.c_str());
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    host::HostOptions options;
    if (auto status = host::parseHostOptions(argc, argv, options)) {
        return *status;
    }

    std::string modulePath = options.modulePath;
    if (modulePath.empty()) {
        const auto candidates = host::defaultModuleCandidates();
        for (const auto& candidate : candidates) {
            if (::access(candidate.c_str(), R_OK) == 0) {
                modulePath = candidate;
                break;
            }
        }
        if (modulePath.empty()) {
            std::string looked;
            for (const auto& candidate : candidates) {
                looked += (looked.empty() ? "" : ", ") + candidate;
            }
            return fail("the module was not found beside this program (looked for " + looked +
                        "); name one with --module PATH");
        }
    }
    // --module names a file: a bare name must not send dlopen() searching the library path.
    if (modulePath.find('/') == std::string::npos) {
        modulePath = "./" + modulePath;
    }
    // The module stays loaded for the life of the process: its classes are registered with the
    // platform while it is loaded, and the objects they make live until the end of the run.
    if (::dlopen(modulePath.c_str(), RTLD_NOW | RTLD_LOCAL) == nullptr) {
        const char* why = ::dlerror();
        return fail("cannot load module " + modulePath + ": " + (why ? why : "unknown error"));
    }
    return host::runSession(options, modulePath);
}
