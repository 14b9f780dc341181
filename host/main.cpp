// quillmere: loads the Quillmere module at run time and shows its scene, in a window or
// offscreen, optionally recording the frames.
#include "host/Failure.h"
#include "host/HostOptions.h"
#include "host/HostPaths.h"
#include "host/HostSession.h"

#include <dlfcn.h>
#include <string>
#include <unistd.h>

namespace {

// The module --module names, else the first default candidate that exists. Returns "", with
// `error` set, when there is none.
std::string chooseModule(const host::HostOptions& options, std::string& error) {
    std::string modulePath = options.modulePath;
    if (modulePath.empty()) {
        const auto candidates = host::defaultModuleCandidates();
        for (const auto& candidate : candidates) {
            if (::access(candidate.c_str(), R_OK) == 0) {
                return candidate;
            }
        }
        std::string looked;
        for (const auto& candidate : candidates) {
            looked += (looked.empty() ? "" : ", ") + candidate;
        }
        error = "the module was not found beside this program (looked for " + looked +
                "); name one with --module PATH";
        return {};
    }
    // --module names a file: a bare name must not send dlopen() searching the library path.
    return modulePath.find('/') == std::string::npos ? "./" + modulePath : modulePath;
}

} // namespace

int main(int argc, char** argv) {
    host::HostOptions options;
    if (auto status = host::parseHostOptions(argc, argv, options)) {
        return *status;
    }
    std::string error;
    const std::string modulePath = chooseModule(options, error);
    if (modulePath.empty()) {
        return host::fail(error);
    }
    // The module stays loaded for the life of the process: its classes are registered with the
    // platform while it is loaded, and the objects they make live until the end of the run.
    if (::dlopen(modulePath.c_str(), RTLD_NOW | RTLD_LOCAL) == nullptr) {
        const char* why = ::dlerror();
        return host::fail("cannot load module " + modulePath + ": " +
                          (why ? why : "unknown error"));
    }
    return host::runSession(options, modulePath);
}
