// SPDX-License-Identifier: MIT
// What a viewer's controls may ask of the module's controller beyond what every controller
// answers: stopping and restarting the character's turn, and setting its pose by hand. A host
// reaches it with dynamic_cast from the controller it made, without linking the module or knowing
// its classes (the interface is all inline). A controller whose view is not the module's GL view
// answers with a turn that never stops, at angle 0.
#ifndef QUILLMERE_CONTROLS_H
#define QUILLMERE_CONTROLS_H

class QuillmereControls {
public:
    // Stops or restarts the turn. Stopped, every frame (a layout pass's too) shows the pose of
    // the frame drawn last; restarted, the turn goes on from the pose shown.
    virtual void setTurning(bool turning) = 0;
    virtual bool isTurning() const = 0;
    // The pose shown, in degrees within [0, 360): while stopped, that of every frame to come.
    virtual float characterAngle() const = 0;
    // The pose the next frame shows (any number of degrees; one that is no number is ignored).
    virtual void setCharacterAngle(float degrees) = 0;
    // While stopped: the pose `degrees` on from the one shown (-1: one degree back).
    virtual void stepCharacter(float degrees) = 0;

protected:
    QuillmereControls() = default;
    ~QuillmereControls() = default;
};

#endif
