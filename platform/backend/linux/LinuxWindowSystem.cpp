// SPDX-License-Identifier: MIT
// Windows on Linux come from the SDL2 backend, a shared object of its own beside the platform
// library, loaded when a window is first opened or looked for (as SDL loads its own video
// drivers): a process that does neither never loads SDL, nor the X11 and sound libraries SDL
// links.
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
// up once started); null with why when it cannot be loaded.
const WindowSystem* loadWindowSystem(const std::string& file, std::string& error) {
    void* object = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (object == nullptr) {
        error = std::string("no window backend: ") + ::dlerror();
        return nullptr;
    }
    auto entry = reinterpret_cast<WindowSystemEntryPoint>(::dlsym(object, kWindowSystemEntryPoint));
    const WindowSystem* system =
        entry != nullptr ? entry(kWindowSystemInterface, &platformServices()) : nullptr;
    if (system == nullptr) {
        error = file + " is not a window backend of this platform library";
        ::dlclose(object);
    }
    return system;
}

// The loaded window system, or null with why.
const WindowSystem* windowSystem(std::string& error) {
    Loader& state = loader();
    std::lock_guard lock(state.mutex);
    if (state.system == nullptr)
        state.system =
            loadWindowSystem(state.file.empty() ? backendBesideThisLibrary() : state.file, error);
    return state.system;
}

} // namespace

namespace backend {

DisplayFound findDisplay() {
    std::string error;
    const WindowSystem* system = windowSystem(error);
    if (system != nullptr)
        return system->findDisplay();
    DisplayFound none;
    none.reason = error;
    return none;
}

std::unique_ptr<WindowBackend> openWindow(const WindowRequest& request) {
    std::string error;
    const WindowSystem* system = windowSystem(error);
    if (system == nullptr) {
        platformServices().log("UIWindow: %s", error.c_str());
        return nullptr;
    }
    return system->openWindow(request);
}

void setWindowBackendFile(std::string file) {
    std::lock_guard lock(loader().mutex);
    loader().file = std::move(file);
}

} // namespace backend
} // namespace quillmere::platform
