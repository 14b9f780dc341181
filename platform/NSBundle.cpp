// SPDX-License-Identifier: MIT
#include "platform/NSBundle.h"

#include "platform/backend/Backend.h"

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

// The build passes the data folder as seen from the library folder (GNUInstallDirs' own).
#ifndef QUILLMERE_DATADIR_FROM_LIBDIR
#define QUILLMERE_DATADIR_FROM_LIBDIR "../share"
#endif

namespace {

// Hands out one NSBundle per binary or folder and finds resource files through it. bundleForClass
// and mainBundle turn a binary's path into its canonical form, derive a resource folder from it on
// first use and keep the bundle in byBinary; bundleWithPath keeps its own in byFolder.
// pathForResource then searches a bundle's override folders and its resource folder. One mutex
// guards both maps and the changeable paths of every bundle, and it is not recursive, so code
// holding it must not call a method that takes it.
struct Bundles {
    std::mutex mutex;
    std::map<std::string, std::unique_ptr<NSBundle>, std::less<>> byBinary;
    std::map<std::string, std::unique_ptr<NSBundle>, std::less<>> byFolder;
};

Bundles& bundles() {
    static Bundles* instance = new Bundles; // alive until exit: bundles are handed out as raw
    return *instance;                       // pointers valid for the process
}

// Relative folders are taken from the working directory at the time they are given, so paths
// handed out stay full paths.
std::string absolute(std::string path) {
    // An empty path stays empty rather than becoming the working directory, and pathForResource
    // skips it.
    if (path.empty() || path.front() == '/')
        return path;
    char cwd[PATH_MAX];
    if (::getcwd(cwd, sizeof cwd) == nullptr)
        return path;
    return std::string(cwd) + "/" + path;
}

std::string canonical(const std::string& path) {
    char resolved[PATH_MAX];
    // Symbolic links are resolved so that two routes to one binary give one key, hence one bundle;
    // a path that cannot be resolved is used as it stands.
    if (::realpath(path.c_str(), resolved) != nullptr)
        return resolved;
    return path;
}

bool isDirectory(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// With the default data folder, /opt/lib/libquillmere.so.1 gives /opt/lib/quillmere, or
// /opt/share/quillmere if just that one is a directory. If neither exists, the folder beside the
// binary is still returned.
std::string resourceFolderOf(const std::string& binary) {
    size_t slash = binary.rfind('/');
    std::string dir = slash == std::string::npos ? "." : binary.substr(0, slash);
    std::string_view file = slash == std::string::npos ? std::string_view(binary)
                                                       : std::string_view(binary).substr(slash + 1);
    if (file.starts_with("lib") && file.size() > 3)
        file.remove_prefix(3);
    file = file.substr(0, file.find('.'));
    std::string folder = dir + "/" + std::string(file);
    // An executable without an extension would otherwise be asked to be its own folder.
    if (folder == binary)
        folder += ".resources";
    // Installed, a library's files are where Linux keeps them, in the data folder that goes
    // with its library folder (<prefix>/lib/libquillmere.so reads <prefix>/share/quillmere/);
    // the folder beside the binary, as the build tree has it, comes first.
    if (!isDirectory(folder)) {
        const std::string shared = std::filesystem::path(dir + "/" + QUILLMERE_DATADIR_FROM_LIBDIR +
                                                         "/" + std::string(file))
                                       .lexically_normal()
                                       .string();
        if (isDirectory(shared))
            return shared;
    }
    return folder;
}

// Keeps a lookup inside the folders searched: "a..b" passes, while "..", "" and "x/y" do not.
bool isPlainComponent(std::string_view part) {
    return !part.empty() && part != "." && part != ".." && part.find('/') == std::string_view::npos;
}

bool isReadableFile(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           ::access(path.c_str(), R_OK) == 0;
}

NSBundle* bundleForBinary(std::string binary) {
    Bundles& reg = bundles();
    // Held from lookup to insertion, so two threads asking for the same new binary cannot each
    // build a bundle.
    std::lock_guard lock(reg.mutex);
    auto found = reg.byBinary.find(binary);
    if (found != reg.byBinary.end())
        return found->second.get();
    auto bundle = std::make_unique<NSBundle>(binary, resourceFolderOf(binary));
    NSBundle* result = bundle.get();
    reg.byBinary.emplace(std::move(binary), std::move(bundle));
    return result;
}

} // namespace

NSBundle::NSBundle(std::string executablePath, std::string resourcePath)
    : executablePath_(std::move(executablePath)), resourcePath_(std::move(resourcePath)) {}

NSBundle* NSBundle::bundleForClass(const void* classAnchor) {
    if (classAnchor == nullptr)
        return nullptr;
    std::string binary = quillmere::platform::backend::binaryPathOf(classAnchor);
    return binary.empty() ? nullptr : bundleForBinary(canonical(binary));
}

// Shares byBinary with bundleForClass, so an anchor that resolves to the executable yields this
// same bundle.
NSBundle* NSBundle::mainBundle() {
    std::string binary = quillmere::platform::backend::executablePath();
    return binary.empty() ? nullptr : bundleForBinary(canonical(binary));
}

NSBundle* NSBundle::bundleWithPath(const std::string& resourcePath) {
    Bundles& reg = bundles();
    std::lock_guard lock(reg.mutex);
    // Looked up by the string as given, before it is made absolute: "res" and "res/" get separate
    // bundles, and asking for "res" again after a change of working directory returns the first
    // one, with its old full path.
    auto found = reg.byFolder.find(resourcePath);
    if (found != reg.byFolder.end())
        return found->second.get();
    auto bundle = std::make_unique<NSBundle>(std::string(), absolute(resourcePath));
    NSBundle* result = bundle.get();
    reg.byFolder.emplace(resourcePath, std::move(bundle));
    return result;
}

std::string NSBundle::resourcePath() const {
    std::lock_guard lock(bundles().mutex);
    return resourcePath_;
}

void NSBundle::setResourcePath(std::string path) {
    std::lock_guard lock(bundles().mutex);
    resourcePath_ = absolute(std::move(path));
}

void NSBundle::addOverridePath(std::string path) {
    std::lock_guard lock(bundles().mutex);
    overridePaths_.push_back(absolute(std::move(path)));
}

void NSBundle::removeOverridePaths() {
    std::lock_guard lock(bundles().mutex);
    overridePaths_.clear();
}

std::string NSBundle::pathForResource(const char* name, const char* type) const {
    if (name == nullptr || !isPlainComponent(name))
        return {};
    std::string file = name;
    if (type != nullptr && type[0] != '\0') {
        if (!isPlainComponent(type))
            return {};
        file += '.';
        file += type;
    }
    std::vector<std::string> folders;
    {
        // Copies the folders so that the file checks below run without the lock.
        std::lock_guard lock(bundles().mutex);
        // Reversed, so the latest override wins: after adding A then B the search goes B, A,
        // resource folder.
        folders.assign(overridePaths_.rbegin(), overridePaths_.rend());
        folders.push_back(resourcePath_);
    }
    for (const std::string& folder : folders) {
        // Joined with a slash, an empty folder would mean the root directory.
        if (folder.empty())
            continue;
        std::string path = folder.back() == '/' ? folder + file : folder + "/" + file;
        if (isReadableFile(path))
            return path;
    }
    return {};
}
