// SPDX-License-Identifier: MIT
// The module's entry point for a host: a view controller whose view (an EAGLView, from the
// host's interface file) animates from the moment it is loaded until it is about to disappear.
// Registered with the platform under the name "Quillmere", so a host that loads the module
// finds it by name.
#ifndef QUILLMERE_VIEW_CONTROLLER_H
#define QUILLMERE_VIEW_CONTROLLER_H

#include "platform/UIViewController.h"

#include <string>

class Quillmere : public UIViewController {
public:
    // Keeps the interface file's name and bundle; loads nothing yet.
    Quillmere* initWithNibName(const std::string& nibName, NSBundle* bundle);
    // Starts the view's animation.
    void viewDidLoad() override;
    // Stops it; nothing here starts it again.
    void viewWillDisappear(bool animated) override;
    // Holds nothing to release.
    void didReceiveMemoryWarning() override;
};

#endif
