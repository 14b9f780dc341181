// SPDX-License-Identifier: MIT
#include "platform/UIViewController.h"

#include "platform/NSCoder.h"

#include <string>

// Loads a controller's view on first request through loadView(), and tries only once: a load that
// yields no view is not repeated, and viewDidLoad() is then not called.
UIViewController::UIViewController() = default;
UIViewController::~UIViewController() = default;

UIViewController* UIViewController::initWithNibName(const std::string& nibName, NSBundle* bundle) {
    nibName_ = nibName;
    nibBundle_ = bundle;
    return this;
}

UIView* UIViewController::view() {
    if (!view_ && !loadTried_) {
        loadTried_ = true;
        loadView();
        if (view_)
            viewDidLoad();
    }
    return view_.get();
}

UIView* UIViewController::loadViewIfNeeded(const NSCoder::Presentation& presentation) {
    if (!view_ && !loadTried_)
        loadingPresentation_ = presentation;
    UIView* loaded = view();
    // The presentation serves this one load, so it is dropped whether or not a view came of it.
    loadingPresentation_.reset();
    return loaded;
}

void UIViewController::loadView() {
    setView(NSCoder::instantiateInterface(nibName_, nibBundle_, loadingPresentation_));
}
