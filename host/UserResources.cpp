#include "host/UserResources.h"

#include "platform/NSBundle.h"

#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <system_error>

namespace host {
namespace fs = std::filesystem;

namespace {

// The module's C API, looked up in the loaded module rather than linked: the host loads the
// module at run time.
struct ModuleLoaders {
    void* (*loadModel)(const char*) = nullptr;
    void (*destroyModel)(void*) = nullptr;
    void* (*loadImage)(const char*, int) = nullptr;
    void (*destroyImage)(void*) = nullptr;
};

template <typename F>
F symbol(void* module, const char* name) {
    return reinterpret_cast<F>(::dlsym(module, name));
}

} // namespace

UserResources::UserResources(NSBundle* bundle, std::string folder)
    : bundle_(bundle), folder_(std::move(folder)) {}

UserResources::~UserResources() {
    bundle_->removeOverridePaths();
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
}

std::unique_ptr<UserResources> UserResources::layOver(const std::string& modulePath,
                                                      const std::string& model,
                                                      const std::string& texture,
                                                      std::string& error) {
    void* module = ::dlopen(modulePath.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (module == nullptr) {
        error = "the module " + modulePath + " is not loaded";
        return nullptr;
    }
    ModuleLoaders api;
    api.loadModel = symbol<decltype(api.loadModel)>(module, "mdlLoadModel");
    api.destroyModel = symbol<decltype(api.destroyModel)>(module, "mdlDestroyModel");
    api.loadImage = symbol<decltype(api.loadImage)>(module, "imgLoadImage");
    api.destroyImage = symbol<decltype(api.destroyImage)>(module, "imgDestroyImage");
    // The module's resources are found in the bundle of the binary holding its code.
    NSBundle* bundle = api.loadModel != nullptr
                           ? NSBundle::bundleForClass(reinterpret_cast<const void*>(api.loadModel))
                           : nullptr;
    ::dlclose(module); // drops the reference taken above; the module stays loaded
    if (bundle == nullptr || !api.destroyModel || !api.loadImage || !api.destroyImage) {
        error = "the module " + modulePath + " lacks its model and image loaders";
        return nullptr;
    }

    struct File {
        const std::string& path;
        const char* option;
        const char* resource;
    };
    const File files[] = {{model, "--model", "demon.model"}, {texture, "--texture", "demon.png"}};
    for (const File& f : files) {
        if (f.path.empty())
            continue;
        if (f.resource == files[0].resource) {
            void* loaded = api.loadModel(f.path.c_str());
            api.destroyModel(loaded);
            if (loaded == nullptr) {
                error = std::string(f.option) + ": the module cannot load " + f.path +
                        " (quillmere-model info " + f.path + " tells why)";
                return nullptr;
            }
        } else {
            void* loaded = api.loadImage(f.path.c_str(), 0);
            api.destroyImage(loaded);
            if (loaded == nullptr) {
                error = std::string(f.option) + ": the module cannot decode " + f.path +
                        " (a PNG or JPEG image is needed)";
                return nullptr;
            }
        }
    }

    std::string pattern = (fs::temp_directory_path() / "quillmere-user-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        error =
            "cannot make a folder for the user's files in " + fs::temp_directory_path().string();
        return nullptr;
    }
    std::unique_ptr<UserResources> laid(new UserResources(bundle, pattern));
    for (const File& f : files) {
        if (f.path.empty())
            continue;
        std::error_code ec;
        fs::create_symlink(fs::absolute(f.path, ec), fs::path(pattern) / f.resource, ec);
        if (ec) {
            error = std::string(f.option) + ": cannot lay " + f.path + " over the module's " +
                    f.resource + ": " + ec.message();
            return nullptr;
        }
    }
    bundle->addOverridePath(pattern);
    return laid;
}

} // namespace host
