// SPDX-License-Identifier: MIT
#include "EAGLView.h"

#include "platform/NSClass.h"
#include "platform/UIDevice.h"

namespace {

const NSClassRegistration kEAGLViewClass(NSClass::viewClass<EAGLView>("EAGLView"));

} // namespace

EAGLView* EAGLView::initWithCoder(NSCoder& coder) {
    if (UIView::initWithCoder(coder) == nullptr) {
        return nullptr;
    }
    CAEAGLLayer* drawable = eaglLayer();
    if (drawable == nullptr) {
        return nullptr; // no OpenGL ES layer class on this system
    }
    drawable->setOpaque(true);
    drawable->setDrawableProperties({{kEAGLDrawablePropertyRetainedBacking, false},
                                     {kEAGLDrawablePropertyColorFormat, kEAGLColorFormatRGBA8}});

    m_context = EAGLContext::initWithAPI(kEAGLRenderingAPIOpenGLES2);
    if (!m_context || !EAGLContext::setCurrentContext(m_context)) {
        return nullptr;
    }
    m_renderer = ES2Renderer::initWithContext(m_context, drawable);
    if (!m_renderer) {
        return nullptr;
    }

    _animating = false;
    displayLinkSupported = false;
    _animationFrameInterval = 1;
    displayLink.reset();
    animationTimer.reset();

    // Display links came with system version 3.1; "10.0" counts as later, numerically.
    const NSString version = UIDevice::currentDevice().systemVersion();
    if (version.compare("3.1", NSNumericSearch) != NSOrderedAscending) {
        displayLinkSupported = true;
    }
    return this;
}

EAGLView::~EAGLView() {
    // The renderer's GL objects are deleted in the context still current from creation or the
    // last tick, which is the view's: nothing in the module makes another one current.
    m_renderer.reset();
    if (EAGLContext::currentContext() == m_context) {
        EAGLContext::setCurrentContext(nullptr);
    }
    m_context.reset();
}

CAEAGLLayer* EAGLView::eaglLayer() {
    return dynamic_cast<CAEAGLLayer*>(layer());
}

const NSClass* EAGLView::layerClass() const {
    return NSClassFromString("CAEAGLLayer");
}

void EAGLView::drawView(NSObject* /*sender*/) {
    EAGLContext::setCurrentContext(m_context);
    m_renderer->render();
}

void EAGLView::layoutSubviews() {
    m_renderer->resizeFromLayer(eaglLayer());
    drawView(nullptr);
}

void EAGLView::setAnimationFrameInterval(NSInteger frameInterval) {
    if (frameInterval < 1) {
        return;
    }
    _animationFrameInterval = frameInterval;
    if (_animating) {
        stopAnimation();
        startAnimation();
    }
}

void EAGLView::startAnimation() {
    if (_animating) {
        return;
    }
    // The display-link class is looked up only now, so a system without it still loads the
    // module. One that reports a recent version yet lacks the class runs on the timer rather
    // than not at all.
    if (displayLinkSupported && NSClassFromString("CADisplayLink") != nullptr) {
        displayLink = CADisplayLink::displayLinkWithTarget(this, &EAGLView::drawView);
        displayLink->setFrameInterval(_animationFrameInterval);
        displayLink->addToRunLoop(NSRunLoop::currentRunLoop(), NSDefaultRunLoopMode);
    } else {
        animationTimer = NSTimer::scheduledTimerWithTimeInterval(
            (1.0 / 60.0) * static_cast<double>(_animationFrameInterval), this, &EAGLView::drawView,
            std::any(), true);
    }
    _animating = true;
}

void EAGLView::stopAnimation() {
    if (!_animating) {
        return;
    }
    if (displayLink) {
        displayLink->invalidate();
        displayLink.reset();
    }
    if (animationTimer) {
        animationTimer->invalidate();
        animationTimer.reset();
    }
    _animating = false;
}
