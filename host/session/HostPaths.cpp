// SPDX-License-Identifier: MIT
#include "host/HostPaths.h"

#include <filesystem>
#include <system_error>

namespace host {
namespace fs = std::filesystem;

// Follows Linux's link to the running binary, so the result does not depend on the working
// directory or on how the program was started. If the link cannot be read, paths become relative
// to the current folder.
std::string executableFolder() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string(".") : exe.parent_path().string();
}

std::vector<std::string> defaultModuleCandidates() {
    const fs::path here = executableFolder();
    std::vector<std::string> candidates;
    for (const char* relative : {QUILLMERE_HOST_LIBDIR_FROM_BINDIR, "../lib"}) {
        std::string candidate =
            (here / relative / QUILLMERE_MODULE_FILE_NAME).lexically_normal().string();
        // Normalised paths compare equal when both entries lead to the same place, so that file is
        // listed once.
        if (candidates.empty() || candidates.front() != candidate) {
            candidates.push_back(candidate);
        }
    }
    return candidates;
}

// The configured folder wins over the fallback; the result is empty when neither is a directory.
std::string hostResourceFolder() {
    const fs::path here = executableFolder();
    for (const char* relative : {QUILLMERE_HOST_DATADIR_FROM_BINDIR, "../share/quillmere"}) {
        fs::path folder = (here / relative).lexically_normal();
        std::error_code ec;
        if (fs::is_directory(folder, ec)) {
            return folder.string();
        }
    }
    return {};
}

} // namespace host
