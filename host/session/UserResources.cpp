// SPDX-License-Identifier: MIT
#include "host/UserResources.h"

#include "MeshConversion.h"
#include "common/UniqueFd.h"
#include "platform/NSBundle.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace host {
namespace fs = std::filesystem;
using quillmere::common::UniqueFd;

namespace {

// The module's C API, looked up in the loaded module rather than linked: the host loads the
// module at run time.
struct ModuleLoaders {
    void* (*loadModel)(const char*) = nullptr;
    void (*destroyModel)(void*) = nullptr;
    void* (*loadImage)(const char*, int) = nullptr;
    void (*destroyImage)(void*) = nullptr;
    // Why GL cannot draw a model that loads; absent from modules older than it.
    const char* (*drawableProblem)(const void*) = nullptr;
    // Why the last image did not load; absent from older modules too.
    const char* (*imageError)() = nullptr;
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
    api.drawableProblem = symbol<decltype(api.drawableProblem)>(module, "mdlDrawableProblem");
    api.imageError = symbol<decltype(api.imageError)>(module, "imgLastError");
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

std::string describeType(mode_t mode) {
    if (S_ISDIR(mode)) {
        return "a folder";
    }
    if (S_ISFIFO(mode)) {
        return "a FIFO";
    }
    if (S_ISSOCK(mode)) {
        return "a socket";
    }
    if (S_ISCHR(mode) || S_ISBLK(mode)) {
        return "a device";
    }
    return "not a regular file";
}

// Opens the user's file for reading, refusing anything but a regular file before a byte is
// read: a FIFO or a device would keep the run waiting for ever. Opened without waiting for a
// writer, so a FIFO is seen for what it is.
UniqueFd openRegular(const UserFile& file, std::string& error) {
    UniqueFd fd(::open(file.path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0) {
        error =
            std::string(file.option) + ": cannot read " + file.path + ": " + std::strerror(errno);
        return UniqueFd();
    }
    if (!S_ISREG(st.st_mode)) {
        error = std::string(file.option) + ": " + file.path + " is " + describeType(st.st_mode) +
                ", not a file to read";
        return UniqueFd();
    }
    // Reads of a regular file never wait; the flag is dropped all the same.
    ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
    return fd;
}

// Copies what `from` holds into a new file `to`. Returns "", or why not.
std::string copyInto(int from, const fs::path& to, const UserFile& file) {
    UniqueFd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    std::string why;
    char buffer[1 << 16];
    for (ssize_t n = 0; out && why.empty();) {
        n = ::read(from, buffer, sizeof buffer);
        if (n == 0) {
            break;
        }
        if (n < 0) {
            why = errno == EINTR ? "" : std::strerror(errno);
        } else if (!quillmere::common::writeAll(out.get(), buffer, static_cast<std::size_t>(n))) {
            why = std::strerror(errno);
        }
    }
    if (!out || (why.empty() && !out.close())) {
        why = std::strerror(errno);
    }
    return why.empty() ? "" : std::string(file.option) + ": cannot copy " + file.path + ": " + why;
}

// Reads the copy with the module's own loader. Returns "", or why the module refuses it.
std::string checkWithModule(const ModuleLoaders& api, const UserFile& file, const fs::path& copy) {
    if (file.model) {
        void* loaded = api.loadModel(copy.c_str());
        // A model the loader takes may still be one GL cannot draw (an attribute of 5
        // components, say): the run would draw nothing and end with a GL error.
        const char* problem =
            loaded != nullptr && api.drawableProblem ? api.drawableProblem(loaded) : nullptr;
        const std::string why = problem != nullptr ? problem : "";
        api.destroyModel(loaded);
        if (loaded == nullptr) {
            return std::string(file.option) + ": the module cannot load " + file.path +
                   " (quillmere-model info " + file.path + " tells why)";
        }
        return why.empty() ? ""
                           : std::string(file.option) + ": " + file.path +
                                 " loads, but cannot be drawn: " + why;
    }
    void* loaded = api.loadImage(copy.c_str(), 0);
    const std::string why = loaded == nullptr && api.imageError ? api.imageError() : "";
    api.destroyImage(loaded);
    return loaded ? ""
                  : std::string(file.option) + ": the module cannot decode " + file.path + " (" +
                        (why.empty() ? "a PNG or JPEG image is needed" : why) + ")";
}

// Converts the user's mesh into `folder` as "demon.model", with the texture the converter wrote
// for it as "demon.png" (unless the user gave one), and reads both with the module's loaders.
// Returns "", or why not; `line` gets what the conversion said.
std::string convertInto(const ModuleLoaders& api, const HostOptions& options, bool withTexture,
                        const fs::path& folder, std::string& line) {
    const ConvertedMesh converted =
        convertMesh({options.model, folder, options.yUp, options.zUp, withTexture});
    if (converted.model.empty()) {
        return converted.line;
    }
    line = converted.line;
    std::error_code ec;
    fs::rename(converted.model, folder / "demon.model", ec);
    if (!ec && !converted.texture.empty()) {
        fs::rename(converted.texture, folder / "demon.png", ec);
    }
    if (ec) {
        return "--model: cannot keep what " + options.model +
               " was converted into: " + ec.message();
    }
    std::string why = checkWithModule(api, {options.model, "--model", "demon.model", true},
                                      folder / "demon.model");
    if (why.empty() && !converted.texture.empty()) {
        const std::string texture = "the texture converted from " + options.model;
        why = checkWithModule(api, {texture, "--model", "demon.png", false}, folder / "demon.png");
    }
    return why;
}

} // namespace

UserResources::UserResources(NSBundle* bundle, std::string folder, std::string model,
                             std::string texture)
    : bundle_(bundle), folder_(std::move(folder)), model_(std::move(model)),
      texture_(std::move(texture)) {}

UserResources::~UserResources() {
    bundle_->removeOverridePaths();
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
}

std::unique_ptr<UserResources> UserResources::layOver(const std::string& modulePath,
                                                      const HostOptions& options,
                                                      const std::string& texture,
                                                      std::string& error) {
    const std::string& model = options.model;
    ModuleLoaders api;
    NSBundle* bundle = nullptr;
    error = findLoaders(modulePath, api, bundle);
    const UserFile files[] = {{model, "--model", "demon.model", true},
                              {texture, "--texture", "demon.png", false}};
    UniqueFd opened[2];
    for (std::size_t i = 0; i < 2 && error.empty(); ++i) {
        if (!files[i].path.empty()) {
            opened[i] = openRegular(files[i], error);
        }
    }
    if (!error.empty()) {
        return nullptr;
    }

    // TMPDIR naming no folder (a file, or nothing there) is passed over for /tmp.
    std::error_code ec;
    fs::path temporary = fs::temp_directory_path(ec);
    if (ec) {
        temporary = "/tmp";
    }
    std::string folder = (temporary / "quillmere-user-XXXXXX").string();
    if (::mkdtemp(folder.data()) == nullptr) {
        error = "cannot make a folder for the user's files in " + temporary.string() + ": " +
                std::strerror(errno);
        return nullptr;
    }
    std::unique_ptr<UserResources> laid(new UserResources(bundle, folder, model, texture));
    // A mesh is converted into the folder; a model file, like the texture, copied there.
    const bool converting = opened[0] && !isModelFileName(model);
    if (converting) {
        error = convertInto(api, options, texture.empty(), folder, laid->conversion_);
    }
    for (std::size_t i = converting ? 1 : 0; i < 2 && error.empty(); ++i) {
        const fs::path copy = fs::path(folder) / files[i].resource;
        if (opened[i]) {
            error = copyInto(opened[i].get(), copy, files[i]);
            error = error.empty() ? checkWithModule(api, files[i], copy) : error;
        }
    }
    if (!error.empty()) {
        return nullptr; // the folder goes with `laid`
    }
    bundle->addOverridePath(folder);
    return laid;
}

std::string UserResources::textureBeside(const std::string& model) {
    if (!isModelFileName(model)) {
        return {};
    }
    fs::path texture(model);
    texture.replace_extension(".png");
    struct stat st {};
    if (texture == fs::path(model) || ::stat(texture.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return {};
    }
    return texture.string();
}

std::string UserResources::loadFailure(std::string_view logLine) const {
    // What the module says when a resource it looks for cannot be read: "Cannot load resource
    // <name>.<type>: <why>", the why naming the file it read, a copy in our folder.
    const struct {
        const std::string& path;
        const char* option;
        std::string_view prefix;
    } files[] = {{model_, "--model", "Cannot load resource demon.model: "},
                 {texture_, "--texture", "Cannot load resource demon.png: "}};
    for (const auto& file : files) {
        if (!file.path.empty() && logLine.starts_with(file.prefix)) {
            std::string why(logLine.substr(file.prefix.size()));
            const std::size_t copy = why.find(folder_);
            if (copy != std::string::npos) {
                const std::size_t end = why.find(' ', copy);
                why.replace(copy, end == std::string::npos ? std::string::npos : end - copy,
                            "the copy of it");
            }
            return std::string(file.option) + ": the module could not load " + file.path + " (" +
                   why + ")";
        }
    }
    return {};
}

} // namespace host
