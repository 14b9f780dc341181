// SPDX-License-Identifier: MIT
#include "viewer/ViewerControls.h"

#include <cmath>
#include <cstdio>

namespace viewer {

// Turns window events into changes of the scene's turn and angle, and tells the program when its
// description of them may differ. handle sends key presses to press and the rest to pointer; both
// act on the scene last given to setScene and share the drag's fields, so that Space can alter
// what a drag leaves behind. The window and scene are not owned and must outlive their use here.
// Callbacks may be empty.
ViewerControls::ViewerControls(UIWindow& window, Actions actions)
    : window_(window), actions_(std::move(actions)) {}

// Ends a drag without touching the former scene, which may already be gone. The release that
// follows then finds no drag and does nothing.
void ViewerControls::setScene(QuillmereControls* scene) {
    scene_ = scene;
    dragging_ = false;
    changed();
}

void ViewerControls::handle(const UIEvent& event) {
    if (event.type == UIEvent::Type::KeyPressed)
        press(event);
    else
        pointer(event);
}

// Toggles answer a key's press, not its repeats while held; a step repeats, so holding an arrow
// turns the paused character on degree by degree.
void ViewerControls::press(const UIEvent& event) {
    const bool once = !event.repeat;
    switch (event.key) {
    case UIKey::Space:
        if (once && scene_ != nullptr) {
            // During a drag it decides what comes after.
            if (dragging_)
                turnAfterDrag_ = !turnAfterDrag_;
            else
                scene_->setTurning(!scene_->isTurning());
            changed();
        }
        break;
    case UIKey::LeftArrow:
    case UIKey::RightArrow:
        // Steps only a paused scene: while it turns or is held, another hand sets the angle.
        if (scene_ != nullptr && !scene_->isTurning() && !dragging_) {
            scene_->stepCharacter(event.key == UIKey::RightArrow ? 1.0f : -1.0f);
            changed();
        }
        break;
    case UIKey::F:
    case UIKey::F11:
        // Full screen needs no scene, so it works while none is shown.
        if (once)
            window_.setFullscreen(!window_.isFullscreen());
        break;
    case UIKey::S:
        if (once && actions_.saveFrame)
            actions_.saveFrame();
        break;
    case UIKey::H:
    case UIKey::QuestionMark:
        if (once && actions_.showKeys)
            actions_.showKeys();
        break;
    case UIKey::Escape:
        break; // the window's
    }
}

// The character is held while dragged: horizontal movement sets its pose, in whole degrees.
void ViewerControls::pointer(const UIEvent& event) {
    if (scene_ == nullptr)
        return;
    switch (event.type) {
    case UIEvent::Type::PointerPressed:
        dragging_ = true;
        dragFromX_ = event.location.x;
        // Read before the turn is stopped on the next line; afterwards it would be false and the
        // release could not restart the turn.
        turnAfterDrag_ = scene_->isTurning();
        scene_->setTurning(false);
        dragFromAngle_ = scene_->characterAngle();
        changed();
        break;
    case UIEvent::Type::PointerMoved:
        if (dragging_) {
            // Measured from where the drag began, not from the last move, so rounding never adds
            // up. Moving from 100 to 185 is 85 points, 42.5 degrees, rounded to 43.
            const double degrees = std::round((event.location.x - dragFromX_) / kPointsPerDegree);
            const float before = scene_->characterAngle();
            scene_->setCharacterAngle(dragFromAngle_ + static_cast<float>(degrees));
            // Asks the scene again rather than trusting the value sent, so small moves within the
            // same degree do not call the program.
            if (scene_->characterAngle() != before)
                changed();
        }
        break;
    case UIEvent::Type::PointerReleased:
        if (dragging_) {
            // Both the drag and the turn are settled before changed(), since the program may call
            // state() from its callback.
            dragging_ = false;
            scene_->setTurning(turnAfterDrag_);
            changed();
        }
        break;
    case UIEvent::Type::KeyPressed:
        break;
    }
}

void ViewerControls::changed() const {
    if (actions_.stateChanged)
        actions_.stateChanged();
}

std::string ViewerControls::state() const {
    // A held character is described even if the scene reports that it turns.
    if (scene_ == nullptr || (scene_->isTurning() && !dragging_))
        return "";
    const std::string degrees = std::to_string(std::lround(scene_->characterAngle())) + "°";
    return (dragging_ ? "turned by hand to " : "paused at ") + degrees;
}

std::string ViewerControls::title() const {
    // Qualified because the member of the same name hides the free function.
    return viewer::title(state());
}

} // namespace viewer
