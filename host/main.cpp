// SPDX-License-Identifier: MIT
// quillmere: loads the Quillmere module at run time and shows its scene, in a window or
// offscreen, optionally recording the frames.
#include "host/Failure.h"
#include "host/HostOptions.h"
#include "host/HostPaths.h"
#include "host/HostSession.h"
#include "host/Interrupt.h"

#include <cerrno>
#include <dlfcn.h>
#include <exception>
#include <fcntl.h>
#include <new>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A standard stream the host was started without (`2>&-`) would be the next file it opens: its
// messages, and the module's log, would be written into a video or a lock file of the run. Each
// is /dev/null instead.
void openMissingStandardStreams() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) < 0 && errno == EBADF) {
            // The lowest free descriptor: this one.
            ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        }
    }
}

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
    if (modulePath.find('/') == std::string::npos) {
        modulePath = "./" + modulePath;
    }
    // Read, a FIFO would keep the run waiting for a writer for ever.
    struct stat st {};
    if (::stat(modulePath.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        error = "cannot load module " + modulePath + ": it is not a file";
        return {};
    }
    return modulePath;
}

// A run stopped by a signal before the session has made anything.
int interruptedEarly() {
    host::fail("interrupted by " + host::signalName(host::interruption()) +
               " before the first frame; nothing was written");
    return host::interruptedStatus(host::interruption());
}

int run(int argc, char** argv) {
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
    return host::interruption() != 0 ? interruptedEarly() : host::runSession(options, modulePath);
}

} // namespace

int main(int argc, char** argv) {
    openMissingStandardStreams();
    // Before anything is made that a signal would leave behind.
    host::catchInterrupts();
    // Whatever the run had made is let go of on the way out here, files removed included.
    try {
        return run(argc, argv);
    } catch (const std::bad_alloc&) {
        return host::fail("out of memory");
    } catch (const std::exception& e) {
        return host::fail(std::string("unexpected failure: ") + e.what());
    }
}
