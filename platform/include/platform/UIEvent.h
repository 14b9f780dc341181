// SPDX-License-Identifier: MIT
// What the user does in an on-screen window that the window hands on to its host: the few keys
// a viewer answers to, and a pointer (the mouse's left button, or a finger) pressed, moved and
// let go.
#ifndef QUILLMERE_PLATFORM_UIEVENT_H
#define QUILLMERE_PLATFORM_UIEVENT_H

#include "platform/CGGeometry.h"

// Keys by what they type in the keyboard's layout (F is the key that types "f"); QuestionMark is
// whichever keys type "?".
enum class UIKey { Escape, Space, LeftArrow, RightArrow, F, F11, S, H, QuestionMark };

struct UIEvent {
    enum class Type { KeyPressed, PointerPressed, PointerMoved, PointerReleased };
    Type type = Type::KeyPressed;
    // KeyPressed: the key, and whether it is held down and repeating.
    UIKey key = UIKey::Escape;
    bool repeat = false;
    // Pointer events: where, in points from the window's top left corner.
    CGPoint location;

    static UIEvent press(UIKey key, bool repeat = false) {
        return {Type::KeyPressed, key, repeat, {}};
    }
    static UIEvent pointer(Type type, CGFloat x, CGFloat y) {
        return {type, UIKey::Escape, false, {x, y}};
    }
};

#endif
