// SPDX-License-Identifier: MIT
#include "platform/UIView.h"

#include "platform/CAEAGLLayer.h"
#include "platform/NSClass.h"
#include "platform/NSCoder.h"
#include "platform/NSLog.h"

#include <memory>

// Gives a view its bounds, a layer made on first use and layout that runs only when marked. The
// initialisers store bounds; layer() hands them to the layer it creates, and setBounds() passes on
// later changes. A new size also marks the view for layoutIfNeeded().
UIView::UIView() = default;
UIView::~UIView() = default;

UIView* UIView::initWithCoder(NSCoder& coder) {
    setBounds(CGRect{{0, 0}, coder.size()});
    if (coder.contentsScale() != 1)
        layer()->setContentsScale(coder.contentsScale());
    if (!coder.keepsFrames()) {
        if (auto* drawable = dynamic_cast<CAEAGLLayer*>(layer()))
            drawable->setKeepsFrames(false);
    }
    return this;
}

UIView* UIView::initWithFrame(CGRect frame) {
    setBounds(CGRect{{0, 0}, frame.size});
    return this;
}

void UIView::setBounds(CGRect bounds) {
    if (bounds.size != bounds_.size)
        needsLayout_ = true;
    bounds_ = bounds;
    if (layer_)
        layer_->setBounds(bounds);
}

const NSClass* UIView::layerClass() const {
    return NSClassFromString("CALayer");
}

CALayer* UIView::layer() {
    if (layer_)
        return layer_.get();
    const NSClass* cls = layerClass();
    if (cls != nullptr && cls->init) {
        std::unique_ptr<NSObject> object = cls->init();
        if (auto* layer = dynamic_cast<CALayer*>(object.get())) {
            // `layer_` takes ownership only after the cast has succeeded; an object of another
            // class is destroyed with `object`.
            object.release();
            layer_.reset(layer);
        }
    }
    if (!layer_) {
        NSLog("UIView: layer class %s makes no layers; using a plain CALayer",
              cls != nullptr ? cls->name.c_str() : "(none)");
        layer_ = std::make_unique<CALayer>();
    }
    layer_->setBounds(bounds_);
    return layer_.get();
}

void UIView::layoutIfNeeded() {
    if (!needsLayout_)
        return;
    // Cleared before the call, so layout requested from within layoutSubviews() stays pending for
    // the next pass.
    needsLayout_ = false;
    layoutSubviews();
}
