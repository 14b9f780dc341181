// SPDX-License-Identifier: MIT
// The real module with a fault put in where the host creates its controller, after every check
// the host makes and before the module reads its resources. The module proper is linked, so the
// host finds its loaders, its resource bundle and its classes; only the controller class is
// taken over, and it does what the environment asks before handing over to the real one:
//   QUILLMERE_TEST_TRUNCATE=FILE      empties FILE, as another process might
//   QUILLMERE_TEST_TRUNCATE_RESOURCE=NAME.TYPE
//                                     empties the file the module will read for that resource
//   QUILLMERE_TEST_BLOCK=MARKER       creates MARKER, then waits for a signal
#include "assets/modelUtil.h"
#include "platform/NSBundle.h"
#include "platform/NSClass.h"
#include "platform/UIViewController.h"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

void truncateFile(const char* path) {
    if (path != nullptr) {
        ::truncate(path, 0);
    }
}

void truncateResource(const char* resource) {
    if (resource == nullptr) {
        return;
    }
    const std::string name = resource;
    const std::size_t dot = name.rfind('.');
    NSBundle* bundle = NSBundle::bundleForClass(reinterpret_cast<const void*>(&mdlLoadModel));
    if (bundle != nullptr && dot != std::string::npos) {
        const std::string path =
            bundle->pathForResource(name.substr(0, dot).c_str(), name.substr(dot + 1).c_str());
        truncateFile(path.c_str());
    }
}

// Waits for one of the signals a user sends to stop a run, however soon it comes after the
// marker: blocked first, so one sent before the wait is still pending for it.
void blockUntilSignalled(const char* marker) {
    if (marker == nullptr) {
        return;
    }
    sigset_t stops, previous;
    sigemptyset(&stops);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        sigaddset(&stops, signal);
    }
    sigprocmask(SIG_BLOCK, &stops, &previous);
    ::close(::open(marker, O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    sigsuspend(&previous);
    sigprocmask(SIG_SETMASK, &previous, nullptr);
}

const NSClass* const kRealController = NSClassFromString("Quillmere");

NSClass faultController() {
    NSClass cls;
    cls.name = "Quillmere";
    cls.initWithNibName = [](const std::string& nibName, NSBundle* bundle) {
        truncateFile(std::getenv("QUILLMERE_TEST_TRUNCATE"));
        truncateResource(std::getenv("QUILLMERE_TEST_TRUNCATE_RESOURCE"));
        blockUntilSignalled(std::getenv("QUILLMERE_TEST_BLOCK"));
        return kRealController->initWithNibName(nibName, bundle);
    };
    return cls;
}

const NSClassRegistration kFaultController(faultController());

} // namespace
