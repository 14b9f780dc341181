// Windows on Linux come from the SDL2 backend, a shared object of its own beside the platform
// library, loaded when the first window opens (as SDL loads its own video drivers): a process
// that never opens a window never loads SDL, nor the X11 and sound libraries SDL links.
#include "platform/EAGLContext.h"
#include "platform/NSLog.h"
#include "platform/PlatformInternal.h"
#include "platform/TestingInternal.h"
#include "platform/backend/Backend.h"
#include "platform/backend/WindowSystemModule.h"

#include <dlfcn.h>
#include <mutex>
#include <string>

namespace quillmere::platform {
namespace {

const char kLibraryAnchor = 0;

struct Loader {
    std::mutex mutex;
    std::string file; // "" for the one beside the platform library
    const WindowSystem* system = nullptr;
};

Loader& loader() {
    static auto* instance = new Loader; // never destroyed: a window may outlive static objects
    return *instance;
}

std::string backendBesideThisLibrary() {
    const std::string self = backend::binaryPathOf(&kLibraryAnchor);
    const size_t slash = self.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : self.substr(0, slash);
    return folder + "/" + QUILLMERE_WINDOW_BACKEND_FILE;
}

// The backend's window system, loaded on first use and kept for the process (SDL's video stays
// up once started); null with one log line when it cannot be loaded.
const WindowSystem* loadWindowSystem(const std::string& file) {
    void* object = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (object == nullptr) {
        NSLog("UIWindow: no window backend: %s", ::dlerror());
        return nullptr;
    }
    static const PlatformServices services{&NSLog, &currentGLMajorVersion, &EAGLHasExtension};
    auto entry = reinterpret_cast<WindowSystemEntryPoint>(::dlsym(object, kWindowSystemEntryPoint));
    const WindowSystem* system =
        entry != nullptr ? entry(kWindowSystemInterface, &services) : nullptr;
    if (system == nullptr) {
        NSLog("UIWindow: %s is not a window backend of this platform library", file.c_str());
        ::dlclose(object);
    }
    return system;
}

} // namespace

namespace backend {

std::unique_ptr<WindowBackend> openWindow(const WindowRequest& request) {
    Loader& state = loader();
    const WindowSystem* system = nullptr;
    {
        std::lock_guard lock(state.mutex);
        if (state.system == nullptr)
            state.system =
                loadWindowSystem(state.file.empty() ? backendBesideThisLibrary() : state.file);
        system = state.system;
    }
    return system != nullptr ? system->openWindow(request) : nullptr;
}

} // namespace backend

namespace testing {

void setWindowBackendFile(std::string file) {
    std::lock_guard lock(loader().mutex);
    loader().file = std::move(file);
}

} // namespace testing
} // namespace quillmere::platform
