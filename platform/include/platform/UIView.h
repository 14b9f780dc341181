// SPDX-License-Identifier: MIT
// Views: a rectangle of the screen, backed by a layer, laid out on demand.
#ifndef QUILLMERE_PLATFORM_UIVIEW_H
#define QUILLMERE_PLATFORM_UIVIEW_H

#include "platform/CALayer.h"
#include "platform/NSObject.h"

#include <memory>

struct NSClass;
class NSCoder;
class UIWindow;

class UIView : public NSObject {
public:
    UIView();
    ~UIView() override;

    // Base initialisation from an interface file: the bounds take the file's size. Yields the
    // view. A subclass's creation runs it first (see NSClass::viewClass).
    UIView* initWithCoder(NSCoder& coder);
    UIView* initWithFrame(CGRect frame);

    CGRect bounds() const { return bounds_; }
    // Also the layer's bounds; a change of size asks for a layout pass.
    void setBounds(CGRect bounds);

    // The class of the backing layer (by default "CALayer"). Consulted once, when the layer is
    // first needed, so a subclass's override is the one that counts.
    virtual const NSClass* layerClass() const;
    // The backing layer, of the class layerClass() names (a plain CALayer, with a log line, when
    // that class does not make layers).
    CALayer* layer();

    // Lays out the view; the base does nothing. Called by layoutIfNeeded, never directly.
    virtual void layoutSubviews() {}
    // Asks for a layout pass at the next layoutIfNeeded (the window runs one every tick).
    void setNeedsLayout() { needsLayout_ = true; }
    bool needsLayout() const { return needsLayout_; }
    // Runs layoutSubviews once when a layout pass was asked for.
    void layoutIfNeeded();

    // The window showing the view, or null.
    UIWindow* window() const { return window_; }

private:
    friend class UIWindow;
    CGRect bounds_;
    std::unique_ptr<CALayer> layer_;
    bool needsLayout_ = true;
    UIWindow* window_ = nullptr;
};

#endif
