// SPDX-License-Identifier: MIT
#include "Quillmere.h"

#include "EAGLView.h"
#include "platform/NSClass.h"

namespace {

// Registers the controller class by name during static initialisation, then ties the view's
// animation loop to loading and disappearing. Loading the view records it in a pointer, and the
// viewer's controls reach the scene renderer through that pointer. Until then, or with a view of
// another class, setters do nothing and getters return fixed defaults.
const NSClassRegistration kQuillmereClass(NSClass::viewControllerClass<Quillmere>("Quillmere"));

// The view answers the animation messages only when it is an EAGLView; an interface file
// naming another class gets a controller that shows that view and leaves it be.
EAGLView* glView(UIViewController& controller) {
    return dynamic_cast<EAGLView*>(controller.view());
}

} // namespace

Quillmere* Quillmere::initWithNibName(const std::string& nibName, NSBundle* bundle) {
    return UIViewController::initWithNibName(nibName, bundle) ? this : nullptr;
}

void Quillmere::viewDidLoad() {
    UIViewController::viewDidLoad();
    glView_ = glView(*this);
    if (glView_ != nullptr) {
        glView_->startAnimation();
    }
}

void Quillmere::viewWillDisappear(bool animated) {
    UIViewController::viewWillDisappear(animated);
    // Stopping matters for lifetime as well as for drawing, since a running display link or timer
    // calls back into the view.
    if (EAGLView* view = glView(*this)) {
        view->stopAnimation();
    }
}

void Quillmere::didReceiveMemoryWarning() {
    UIViewController::didReceiveMemoryWarning();
}

void Quillmere::setTurning(bool turning) {
    if (ES2Renderer* scene = renderer()) {
        scene->setCharacterTurning(turning);
    }
}

bool Quillmere::isTurning() const {
    const ES2Renderer* scene = renderer();
    return scene == nullptr || scene->isCharacterTurning();
}

float Quillmere::characterAngle() const {
    const ES2Renderer* scene = renderer();
    return scene != nullptr ? scene->characterAngle() : 0.0f;
}

void Quillmere::setCharacterAngle(float degrees) {
    if (ES2Renderer* scene = renderer()) {
        scene->setCharacterAngle(degrees);
    }
}

void Quillmere::stepCharacter(float degrees) {
    // The sum is passed on unwrapped: from 0, a step of -1 hands over -1, which the setter accepts
    // as any number of degrees.
    setCharacterAngle(characterAngle() + degrees);
}

ES2Renderer* Quillmere::renderer() const {
    return glView_ != nullptr ? glView_->renderer() : nullptr;
}
