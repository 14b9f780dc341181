// SPDX-License-Identifier: MIT
// The module's entry point for a host: a view controller whose view (an EAGLView, from the
// host's interface file) animates from the moment it is loaded until it is about to disappear.
// A viewer's controls stop and restart the character's turn and set its pose through it
// (QuillmereControls.h).
// Registered with the platform under the name "Quillmere", so a host that loads the module
// finds it by name.
#ifndef QUILLMERE_VIEW_CONTROLLER_H
#define QUILLMERE_VIEW_CONTROLLER_H

#include "platform/UIViewController.h"
#include "shell/QuillmereControls.h"

#include <string>

class EAGLView;
class ES2Renderer;

class Quillmere : public UIViewController, public QuillmereControls {
public:
    // Keeps the interface file's name and bundle; loads nothing yet.
    Quillmere* initWithNibName(const std::string& nibName, NSBundle* bundle);
    // Starts the view's animation.
    void viewDidLoad() override;
    // Stops it; nothing here starts it again.
    void viewWillDisappear(bool animated) override;
    // Holds nothing to release.
    void didReceiveMemoryWarning() override;

    // The port's own, for a viewer's controls: the view's renderer's turn and pose.
    void setTurning(bool turning) override;
    bool isTurning() const override;
    float characterAngle() const override;
    void setCharacterAngle(float degrees) override;
    void stepCharacter(float degrees) override;

private:
    // The view's renderer once the view is loaded, when the view is an EAGLView.
    ES2Renderer* renderer() const;

    EAGLView* glView_ = nullptr; // the view, which the controller owns, once loaded
};

#endif
