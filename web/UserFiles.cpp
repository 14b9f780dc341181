// SPDX-License-Identifier: MIT
#include "UserFiles.h"

#include "assets/imageUtil.h"
#include "assets/modelUtil.h"
#include "platform/NSBundle.h"

#include <cstdio>
#include <sys/stat.h>

namespace {

// The folder laid over the module's bundle, in the page's own file system.
constexpr const char* kOverlayFolder = "/user";

bool isPowerOfTwo(std::uint32_t side) {
    return side != 0 && (side & (side - 1)) == 0;
}

} // namespace

UserFiles::UserFiles(NSBundle* moduleBundle) : bundle_(moduleBundle) {}

std::string UserFiles::takeModel(const std::string& path, const std::string& name) {
    demoModelRec* model = mdlLoadModel(path.c_str());
    const bool loads = model != nullptr;
    // A model the loader takes may still be one GL cannot draw (an attribute of 5 components).
    const char* problem = loads ? mdlDrawableProblem(model) : nullptr;
    const std::string why = problem != nullptr ? problem : "";
    mdlDestroyModel(model);
    if (!loads) {
        // The loader's own reason, read before anything else loads a model.
        const std::string reason = mdlLastError();
        std::remove(path.c_str());
        return name + ": the module cannot load this model file: " + reason;
    }
    if (!why.empty()) {
        std::remove(path.c_str());
        return name + ": this model loads, but cannot be drawn: " + why;
    }
    return layOver(path, "demon.model", name);
}

std::string UserFiles::takeTexture(const std::string& path, const std::string& name) {
    demoImageRec* image = imgLoadImage(path.c_str(), 0);
    const std::uint32_t width = image != nullptr ? image->width : 0;
    const std::uint32_t height = image != nullptr ? image->height : 0;
    const std::string why = image == nullptr ? imgLastError() : "";
    imgDestroyImage(image);
    std::string problem;
    if (image == nullptr) {
        problem = name + ": the module cannot decode this image (" + why + ")";
    } else if (!isPowerOfTwo(width) || !isPowerOfTwo(height)) {
        // The character's texture is mipmapped, which WebGL 1 allows only for such sides: any
        // other would be drawn black.
        problem = name + ": " + std::to_string(width) + "x" + std::to_string(height) +
                  " pixels; in a browser the texture's sides must be powers of two (256, 512, "
                  "1024, ...)";
    }
    if (!problem.empty()) {
        std::remove(path.c_str());
        return problem;
    }
    return layOver(path, "demon.png", name);
}

std::string UserFiles::layOver(const std::string& path, const char* resource,
                               const std::string& name) {
    ::mkdir(kOverlayFolder, 0755);
    const std::string target = std::string(kOverlayFolder) + "/" + resource;
    if (std::rename(path.c_str(), target.c_str()) != 0) {
        std::remove(path.c_str());
        return name + ": cannot lay it over the module's " + resource;
    }
    if (!laid_) {
        bundle_->addOverridePath(kOverlayFolder);
        laid_ = true;
    }
    return {};
}
