// SPDX-License-Identifier: MIT
#include "UserFiles.h"

#include "assets/imageUtil.h"
#include "assets/modelUtil.h"
#include "platform/EAGLContext.h"
#include "platform/NSBundle.h"

#include <cstdio>
#include <sys/stat.h>

namespace {

// The folder laid over the module's bundle, in the page's own file system.
constexpr const char* kOverlayFolder = "/user";
// The largest side the image loader reads, asked for when the context does not say its own.
constexpr int kLoaderMaxSide = 16384;

bool isPowerOfTwo(std::uint32_t side) {
    return side != 0 && (side & (side - 1)) == 0;
}

std::string sides(std::uint32_t width, std::uint32_t height) {
    return std::to_string(width) + "x" + std::to_string(height);
}

} // namespace

UserFiles::UserFiles(NSBundle* moduleBundle) : bundle_(moduleBundle) {}

bool UserFiles::take(const page::DroppedFile& file) {
    using Kind = page::DroppedFile::Kind;
    if (file.kind == Kind::Message) {
        page::tell(file.report);
        return false;
    }
    if (file.kind == Kind::Model) {
        const std::string problem = takeModel(file.path, file.name);
        if (!problem.empty()) {
            if (!file.texture.empty()) {
                std::remove(file.texture.c_str());
            }
            page::tell(problem);
            return false;
        }
        // The texture the converter wrote goes with its model (or is resized first, and
        // follows).
        std::string textureProblem;
        if (!file.texture.empty()) {
            takeTexture(file.texture, file.name + "'s texture", false, textureProblem);
        }
        page::tell(file.report.empty() ? "Showing " + file.name + "." : file.report);
        if (!textureProblem.empty()) {
            page::tell(textureProblem);
        }
        return true;
    }
    std::string problem;
    const Taken taken =
        takeTexture(file.path, file.name, file.kind == Kind::FittedTexture, problem);
    if (taken == Taken::Laid) {
        page::tell("Showing " + file.name + (file.report.empty() ? "" : ": " + file.report) + ".");
    } else if (taken == Taken::Refused) {
        page::tell(problem);
    }
    return taken == Taken::Laid;
}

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

UserFiles::Taken UserFiles::takeTexture(const std::string& path, const std::string& name,
                                        bool resized, std::string& problem) {
    demoImageRec* image = imgLoadImage(path.c_str(), 0);
    if (image == nullptr) {
        problem = name + ": the module cannot decode this image (" + imgLastError() + ")";
        std::remove(path.c_str());
        return Taken::Refused;
    }
    const std::uint32_t width = image->width;
    const std::uint32_t height = image->height;
    // The character's texture is mipmapped, which WebGL 1 allows only for sides that are powers
    // of two: any other is drawn black. So is one larger than the context takes.
    const GLint most = EAGLMaxTextureSize();
    std::string why;
    if (!isPowerOfTwo(width) || !isPowerOfTwo(height)) {
        why = "in a browser a texture's sides must be powers of two";
    } else if (most > 0 && (width > std::uint32_t(most) || height > std::uint32_t(most))) {
        why = "this browser's largest texture is " + std::to_string(most) + " pixels a side";
    }
    if (!why.empty() && !resized) {
        page::fitTexture(name, image->data, width, height, most > 0 ? most : kLoaderMaxSide, why);
    }
    imgDestroyImage(image);
    if (!why.empty()) {
        std::remove(path.c_str());
        if (!resized) {
            return Taken::Resizing;
        }
        problem = name + ": " + sides(width, height) + " pixels even resized; " + why;
        return Taken::Refused;
    }
    problem = layOver(path, "demon.png", name);
    return problem.empty() ? Taken::Laid : Taken::Refused;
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
