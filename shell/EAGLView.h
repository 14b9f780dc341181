// SPDX-License-Identifier: MIT
// The view the module draws on: a view backed by an OpenGL ES layer, owning the rendering
// context and the renderer, and running the animation loop (a display link, or on systems too
// old for one a timer) that draws a frame per tick.
//
// Created only from an interface file (initWithCoder). The loop is started and stopped by the
// view controller; teardown needs the loop stopped, since a running display link or timer
// calls back into the view.
#ifndef QUILLMERE_EAGL_VIEW_H
#define QUILLMERE_EAGL_VIEW_H

#include "ES2Renderer.h"
#include "platform/CADisplayLink.h"
#include "platform/CAEAGLLayer.h"
#include "platform/EAGLContext.h"
#include "platform/NSCoder.h"
#include "platform/NSTimer.h"
#include "platform/UIView.h"
#include "shell/EAGLViewAnimation.h"

#include <memory>

class EAGLView : public UIView, public EAGLViewAnimation {
public:
    EAGLView() = default;
    // Releases the renderer, then clears the current context if it is the view's, then
    // releases the context.
    ~EAGLView() override;

    // Sets up the layer, makes and makes current an OpenGL ES 2.0 context and creates the
    // renderer on the layer, which presents a first frame. Yields the view, or nothing when
    // there is no OpenGL ES layer, no context or no renderer.
    EAGLView* initWithCoder(NSCoder& coder);
    // One tick: makes the context current and renders. The sender is ignored.
    void drawView(NSObject* sender);
    // Gives the drawable the layer's size and draws a frame at once, running or not.
    void layoutSubviews() override;

    NSInteger animationFrameInterval() const override { return _animationFrameInterval; }
    // Display refreshes per tick. Below 1 is ignored; otherwise stored, and a running loop is
    // restarted with it (even when it is the same value).
    void setAnimationFrameInterval(NSInteger frameInterval) override;
    void startAnimation() override;
    void stopAnimation() override;
    bool isAnimating() const override { return _animating; }

    const NSClass* layerClass() const override;

    // What drives the loop, for those who watch it (tests): at most one is non-null, and only
    // while animating.
    const CADisplayLink* runningDisplayLink() const { return displayLink.get(); }
    const NSTimer* runningAnimationTimer() const { return animationTimer.get(); }
    bool usesDisplayLink() const { return displayLinkSupported; }
    // The renderer, for the controller's viewer controls (Quillmere.h).
    ES2Renderer* renderer() const { return m_renderer.get(); }

private:
    CAEAGLLayer* eaglLayer();

    std::unique_ptr<ES2Renderer> m_renderer;
    std::shared_ptr<EAGLContext> m_context;
    bool displayLinkSupported = false;
    // Both properties, animating and animationFrameInterval, keep their values in variables
    // named after them with a leading underscore: the interval's reader has the plain name.
    NSInteger _animationFrameInterval = 1;
    std::unique_ptr<CADisplayLink> displayLink;
    std::unique_ptr<NSTimer> animationTimer;
    bool _animating = false;
};

#endif
