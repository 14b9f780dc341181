// SPDX-License-Identifier: MIT
// A viewer's controls, as the host's window and the page have them: what the user's keys and
// pointer do to the scene shown (its turn paused and restarted, stepped by a degree, turned by
// hand) and to the window (full screen), and the keys the program answers itself (saving the
// frame, showing the keys), handed back to it. The scene is reached through the module's
// controller (shell/QuillmereControls.h); Escape is the window's own (UIWindow.h).
#ifndef QUILLMERE_VIEWER_CONTROLS_H
#define QUILLMERE_VIEWER_CONTROLS_H

#include "platform/UIEvent.h"
#include "platform/UIWindow.h"
#include "shell/QuillmereControls.h"
#include "viewer/KeyHelp.h"

#include <functional>
#include <string>
#include <vector>

namespace viewer {

// A horizontal drag of this many points turns the character one degree.
inline constexpr double kPointsPerDegree = 2.0;

class ViewerControls {
public:
    // What the program does for the keys that are its own, and when what it tells of the
    // scene's state (state()) has changed.
    struct Actions {
        std::function<void()> saveFrame;
        std::function<void()> showKeys;
        std::function<void()> stateChanged;
    };

    ViewerControls(UIWindow& window, Actions actions);
    // The controls of the scene shown now (null while none is).
    void setScene(QuillmereControls* scene);
    // One event of the window's input handler.
    void handle(const UIEvent& event);

    // What the scene is doing, in a few words: "" while it turns, else "paused at 42°" or
    // "turned by hand to 42°" (whole degrees).
    std::string state() const;
    // A title that says it: "Quillmere · paused at 42° · H: keys", or, while the scene turns,
    // the title with the hint "drag to turn, Space pauses, H: keys".
    std::string title() const;

private:
    void press(const UIEvent& event);
    void pointer(const UIEvent& event);
    void changed() const;

    UIWindow& window_;
    Actions actions_;
    QuillmereControls* scene_ = nullptr;
    // A drag: where it began, the pose then, and whether the turn goes on once it is over.
    bool dragging_ = false;
    double dragFromX_ = 0;
    float dragFromAngle_ = 0;
    bool turnAfterDrag_ = false;
};

} // namespace viewer

#endif
