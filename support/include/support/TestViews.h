// SPDX-License-Identifier: MIT
// Views and controllers the platform tests show: they record what happens to them.
#ifndef QUILLMERE_TESTS_PLATFORM_TESTVIEWS_H
#define QUILLMERE_TESTS_PLATFORM_TESTVIEWS_H

#include "platform/CAEAGLLayer.h"
#include "platform/EAGLContext.h"
#include "platform/NSClass.h"
#include "platform/NSCoder.h"
#include "platform/UIView.h"
#include "platform/UIViewController.h"

#include <string>
#include <vector>

// Lets a test watch the life of views and controllers as strings appended, in the order they
// happen, to a vector that the test supplies. The GL view sets up its context and buffers in
// initWithCoder, which has to succeed before layoutSubviews can draw; each layout pass then sizes
// the storage, draws and presents, and the destructor releases the GL objects. The registrations
// at the end tie two of the view classes to names.
inline std::vector<std::string>* gEvents = nullptr;
// The vector is borrowed, and events are dropped while the pointer is null. Destructors record
// too, so the vector must outlive the objects or the pointer be cleared first.
inline void record(const std::string& event) {
    if (gEvents != nullptr)
        gEvents->push_back(event);
}

// A GL view in small: a context, a renderbuffer with its layer's storage, and a frame of one
// colour drawn and presented at every layout pass.
class ClearView : public UIView {
public:
    ~ClearView() override {
        record("view teardown");
        // There is no context if initWithCoder returned before making one, and then no GL object
        // exists either.
        if (context_) {
            // GL deletes names in the current context, so this view's own must be current; it is
            // unset again before the member lets go of it.
            EAGLContext::setCurrentContext(context_);
            glDeleteFramebuffers(1, &framebuffer_);
            glDeleteRenderbuffers(1, &renderbuffer_);
            EAGLContext::setCurrentContext(nullptr);
        }
    }
    ClearView* initWithCoder(NSCoder& coder) {
        if (!UIView::initWithCoder(coder))
            return nullptr;
        // The cast relies on layerClass() naming CAEAGLLayer.
        auto* eaglLayer = static_cast<CAEAGLLayer*>(layer());
        eaglLayer->setOpaque(true);
        eaglLayer->setDrawableProperties(
            {{kEAGLDrawablePropertyRetainedBacking, false},
             {kEAGLDrawablePropertyColorFormat, kEAGLColorFormatRGBA8}});
        context_ = EAGLContext::initWithAPI(kEAGLRenderingAPIOpenGLES2);
        if (!context_ || !EAGLContext::setCurrentContext(context_))
            return nullptr;
        glGenFramebuffers(1, &framebuffer_);
        glGenRenderbuffers(1, &renderbuffer_);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
        glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer_);
        // Storage goes to the bound renderbuffer, so the binding comes first and the size queries
        // after.
        context_->renderbufferStorage(GL_RENDERBUFFER, eaglLayer);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                                  renderbuffer_);
        glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_WIDTH, &createdWidth);
        glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_HEIGHT, &createdHeight);
        createdKeepingFrames = eaglLayer->keepsFrames();
        return this;
    }
    const NSClass* layerClass() const override { return NSClassFromString("CAEAGLLayer"); }
    void layoutSubviews() override {
        ++layouts;
        // Fractions are cut off: a width of 320.5 is recorded as 320.
        record("layout " + std::to_string(static_cast<int>(bounds().size.width)) + "x" +
               std::to_string(static_cast<int>(bounds().size.height)));
        EAGLContext::setCurrentContext(context_);
        glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer_);
        // Allocated anew at every pass so that the buffer follows the layer's present size.
        context_->renderbufferStorage(GL_RENDERBUFFER, static_cast<CAEAGLLayer*>(layer()));
        glViewport(0, 0, static_cast<CAEAGLLayer*>(layer())->backingWidth(),
                   static_cast<CAEAGLLayer*>(layer())->backingHeight());
        glClearColor(red, 0.25f, 0.75f, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        if (markTopLeft) {
            // Green in the top left quarter: shows which way up a frame went.
            const GLsizei w = static_cast<CAEAGLLayer*>(layer())->backingWidth();
            const GLsizei h = static_cast<CAEAGLLayer*>(layer())->backingHeight();
            glEnable(GL_SCISSOR_TEST);
            // GL counts rows from the bottom, so the top half starts at h / 2. With h = 5 that is
            // row 2 and a height of 3, reaching the top edge.
            glScissor(0, h / 2, w / 2, h - h / 2);
            glClearColor(0, 1, 0, 1);
            glClear(GL_COLOR_BUFFER_BIT);
            // Left enabled, the scissor would confine the next pass's full clear to this quarter.
            glDisable(GL_SCISSOR_TEST);
        }
        context_->presentRenderbuffer(GL_RENDERBUFFER);
    }
    int layouts = 0;
    // The drawable's size, and whether its frames were to be read back, as the view was created.
    GLint createdWidth = 0;
    GLint createdHeight = 0;
    bool createdKeepingFrames = false;
    // A change shows from the next layout pass on.
    float red = 1;
    bool markTopLeft = false;

private:
    std::shared_ptr<EAGLContext> context_;
    GLuint framebuffer_ = 0;
    GLuint renderbuffer_ = 0;
};

// A view class whose creation yields nothing.
class RefusingView : public UIView {
public:
    RefusingView* initWithCoder(NSCoder&) { return nullptr; }
};

// The overrides only record; none calls the base class.
class RecordingController : public UIViewController {
public:
    ~RecordingController() override { record("controller teardown"); }
    void viewDidLoad() override { record("viewDidLoad"); }
    void viewWillAppear(bool animated) override {
        record(std::string("viewWillAppear ") + (animated ? "animated" : "still"));
    }
    void viewWillDisappear(bool animated) override {
        record(std::string("viewWillDisappear ") + (animated ? "animated" : "still"));
    }
    void didReceiveMemoryWarning() override { record("didReceiveMemoryWarning"); }
};

inline const NSClassRegistration
    kClearView(NSClass::viewClass<ClearView>("QuillmereTestClearView"));
const NSClassRegistration
    kRefusingView(NSClass::viewClass<RefusingView>("QuillmereTestRefusingView"));

#endif
