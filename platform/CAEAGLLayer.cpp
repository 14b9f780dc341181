// SPDX-License-Identifier: MIT
#include "platform/CAEAGLLayer.h"

#include "platform/EAGLContext.h"

#include <cmath>

namespace {

// Turns a layer's bounds and drawable properties into the pixel size and colour format that
// EAGLContext::renderbufferStorage works from, and takes the layer out of its context's table on
// destruction.
GLsizei pixels(CGFloat points, CGFloat scale) {
    CGFloat value = points * scale;
    // Beyond any renderbuffer an implementation allows; the storage call then refuses it.
    constexpr CGFloat kLimit = 1 << 30;
    // Negative products stop here too, and NaN never reaches lround, whose result for it is
    // unspecified; 100.5 points at scale 2 pass and give 201.
    if (!std::isfinite(value) || value < 0.5)
        return 0;
    return static_cast<GLsizei>(std::lround(std::fmin(value, kLimit)));
}

} // namespace

CAEAGLLayer::CAEAGLLayer() = default;

CAEAGLLayer::~CAEAGLLayer() {
    if (auto context = storageContext_.lock()) {
        auto found = context->layers_.find(storageRenderbuffer_);
        // Only an entry still pointing at this layer goes; left behind, it would dangle and
        // presentRenderbuffer would dereference it.
        if (found != context->layers_.end() && found->second == this)
            context->layers_.erase(found);
    }
}

void CAEAGLLayer::setDrawableProperties(EAGLDrawableProperties properties) {
    drawableProperties_ = std::move(properties);
}

bool CAEAGLLayer::retainedBacking() const {
    auto found = drawableProperties_.find(kEAGLDrawablePropertyRetainedBacking);
    if (found == drawableProperties_.end())
        return false;
    // get_if yields null for a string value, so a wrongly typed property reads as false instead of
    // throwing.
    const bool* value = std::get_if<bool>(&found->second);
    return value != nullptr && *value;
}

std::string CAEAGLLayer::colorFormat() const {
    auto found = drawableProperties_.find(kEAGLDrawablePropertyColorFormat);
    if (found != drawableProperties_.end()) {
        const std::string* value = std::get_if<std::string>(&found->second);
        if (value != nullptr && *value == kEAGLColorFormatRGB565)
            return kEAGLColorFormatRGB565;
    }
    return kEAGLColorFormatRGBA8;
}

GLsizei CAEAGLLayer::backingWidth() const {
    return pixels(bounds().size.width, contentsScale());
}

GLsizei CAEAGLLayer::backingHeight() const {
    return pixels(bounds().size.height, contentsScale());
}
