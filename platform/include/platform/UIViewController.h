// SPDX-License-Identifier: MIT
// View controllers: own a view loaded from an interface file when it is first asked for, and
// are told of its appearance and disappearance by the window that shows it.
#ifndef QUILLMERE_PLATFORM_UIVIEWCONTROLLER_H
#define QUILLMERE_PLATFORM_UIVIEWCONTROLLER_H

#include "platform/NSCoder.h"
#include "platform/NSObject.h"
#include "platform/UIView.h"

#include <memory>
#include <optional>
#include <string>

class NSBundle;

class UIViewController : public NSObject {
public:
    UIViewController();
    // Destroys the view (the controller's teardown comes first, then the view's).
    ~UIViewController() override;

    // Keeps the interface file's name and the bundle holding it (null: the main bundle);
    // loads nothing. Yields the controller.
    UIViewController* initWithNibName(const std::string& nibName, NSBundle* bundle);
    const std::string& nibName() const { return nibName_; }
    NSBundle* nibBundle() const { return nibBundle_; }

    // The view, loaded on first access (loadView, then viewDidLoad when a view came of it). A
    // view that cannot be loaded is null, and loading is not tried again.
    UIView* view();
    bool isViewLoaded() const { return static_cast<bool>(view_); }
    // view(), the root view of the interface file made as `presentation` says rather than at
    // the file's size should it be loaded now: what a window calls to show the view as it
    // presents it.
    UIView* loadViewIfNeeded(const NSCoder::Presentation& presentation);

    // Makes the view: by default the root view of the interface file (NSCoder), as the window
    // loading it presents it (loadViewIfNeeded) when there is one.
    virtual void loadView();
    virtual void viewDidLoad() {}
    virtual void viewWillAppear(bool animated) { (void)animated; }
    virtual void viewWillDisappear(bool animated) { (void)animated; }
    virtual void didReceiveMemoryWarning() {}

protected:
    void setView(std::unique_ptr<UIView> view) { view_ = std::move(view); }

private:
    std::string nibName_;
    NSBundle* nibBundle_ = nullptr;
    std::unique_ptr<UIView> view_;
    bool loadTried_ = false;
    std::optional<NSCoder::Presentation> loadingPresentation_;
};

#endif
