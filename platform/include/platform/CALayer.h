// SPDX-License-Identifier: MIT
// Layers: what a view shows. A layer has bounds in points and a scale from points to pixels.
#ifndef QUILLMERE_PLATFORM_CALAYER_H
#define QUILLMERE_PLATFORM_CALAYER_H

#include "platform/CGGeometry.h"
#include "platform/NSObject.h"

class CALayer : public NSObject {
public:
    CGRect bounds() const { return bounds_; }
    void setBounds(CGRect bounds) { bounds_ = bounds; }
    // Pixels per point; 1 unless the layer is shown on a screen with more.
    CGFloat contentsScale() const { return contentsScale_; }
    void setContentsScale(CGFloat scale) { contentsScale_ = scale; }
    bool isOpaque() const { return opaque_; }
    void setOpaque(bool opaque) { opaque_ = opaque; }

private:
    CGRect bounds_;
    CGFloat contentsScale_ = 1;
    bool opaque_ = false;
};

#endif
