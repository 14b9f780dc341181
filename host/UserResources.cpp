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

// The loaders of the module loaded from `modulePath`, and the bundle its resources are read
// from (the bundle of the binary holding its code). Returns "", or what is missing.
std::string findLoaders(const std::string& modulePath, ModuleLoaders& api, NSBundle*& bundle) {
    void* module = ::dlopen(modulePath.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (module == nullptr) {
        return "the module " + modulePath + " is not loaded";
    }
    api.loadModel = symbol<decltype(api.loadModel)>(module, "mdlLoadModel");
    api.destroyModel = symbol<decltype(api.destroyModel)>(module, "mdlDestroyModel");
    api.loadImage = symbol<decltype(api.loadImage)>(module, "imgLoadImage");
    api.destroyImage = symbol<decltype(api.destroyImage)>(module, "imgDestroyImage");
    bundle = api.loadModel != nullptr
                 ? NSBundle::bundleForClass(reinterpret_cast<const void*>(api.loadModel))
                 : nullptr;
    ::dlclose(module); // drops the reference taken above; the module stays loaded
    if (bundle == nullptr || !api.destroyModel || !api.loadImage || !api.destroyImage) {
        return "the module " + modulePath + " lacks its model and image loaders";
    }
    return {};
}

struct UserFile {
    const std::string& path; // empty: the module's own stays
    const char* option;
    const char* resource;
    bool model; // else an image
};

// Reads the file with the module's own loader. Returns "", or why the module refuses it.
std::string checkWithModule(const ModuleLoaders& api, const UserFile& file) {
    if (file.model) {
        void* loaded = api.loadModel(file.path.c_str());
        api.destroyModel(loaded);
        return loaded ? ""
                      : std::string(file.option) + ": the module cannot load " + file.path +
                            " (quillmere-model info " + file.path + " tells why)";
    }
    void* loaded = api.loadImage(file.path.c_str(), 0);
    api.destroyImage(loaded);
    return loaded ? ""
                  : std::string(file.option) + ": the module cannot decode " + file.path +
                        " (a PNG or JPEG image is needed)";
}

// Names the file in `folder` under the resource name it stands in for. Returns "", or why not.
std::string linkInto(const std::string& folder, const UserFile& file) {
    std::error_code ec;
    fs::create_symlink(fs::absolute(file.path, ec), fs::path(folder) / file.resource, ec);
    return ec ? std::string(file.option) + ": cannot lay " + file.path + " over the module's " +
                    file.resource + ": " + ec.message()
              : "";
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
    ModuleLoaders api;
    NSBundle* bundle = nullptr;
    error = findLoaders(modulePath, api, bundle);
    const UserFile files[] = {{model, "--model", "demon.model", true},
                              {texture, "--texture", "demon.png", false}};
    for (const UserFile& file : files) {
        if (error.empty() && !file.path.empty()) {
            error = checkWithModule(api, file);
        }
    }
    if (!error.empty()) {
        return nullptr;
    }

    std::string folder = (fs::temp_directory_path() / "quillmere-user-XXXXXX").string();
    if (::mkdtemp(folder.data()) == nullptr) {
        error =
            "cannot make a folder for the user's files in " + fs::temp_directory_path().string();
        return nullptr;
    }
    std::unique_ptr<UserResources> laid(new UserResources(bundle, folder));
    for (const UserFile& file : files) {
        error = file.path.empty() ? "" : linkInto(folder, file);
        if (!error.empty()) {
            return nullptr; // the folder goes with `laid`
        }
    }
    bundle->addOverridePath(folder);
    return laid;
}

} // namespace host
