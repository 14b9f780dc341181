// SPDX-License-Identifier: MIT
// What a host may ask of the module's GL view beyond what every view answers: its animation
// loop. A host reaches it with dynamic_cast from the view its controller shows, without linking
// the module or knowing its classes (the interface is all inline).
#ifndef QUILLMERE_EAGL_VIEW_ANIMATION_H
#define QUILLMERE_EAGL_VIEW_ANIMATION_H

#include "platform/NSRunLoop.h"

class EAGLViewAnimation {
public:
    virtual NSInteger animationFrameInterval() const = 0;
    // Display refreshes per tick; below 1 is ignored.
    virtual void setAnimationFrameInterval(NSInteger frameInterval) = 0;
    virtual void startAnimation() = 0;
    virtual void stopAnimation() = 0;
    virtual bool isAnimating() const = 0;

protected:
    EAGLViewAnimation() = default;
    ~EAGLViewAnimation() = default;
};

#endif
