// SPDX-License-Identifier: MIT
// What the keys and the pointer do to a scene: scripts of events against a scene that keeps a
// turn and a pose as the module's controller does.
#include "viewer/ViewerControls.h"

#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

// The controller's turn in small: a pose in whole degrees within a turn, and whether it turns.
class Scene final : public QuillmereControls {
public:
    void setTurning(bool turning) override { turning_ = turning; }
    bool isTurning() const override { return turning_; }
    float characterAngle() const override { return angle_; }
    void setCharacterAngle(float degrees) override {
        // The inner fmod keeps the sign of its argument, so a full turn is added before the second
        // one: -10 gives -10, then 350, and 400 gives 40, then 400, then 40. The kept angle is
        // thus at least 0 and below 360.
        angle_ = std::fmod(std::fmod(degrees, 360.0f) + 360.0f, 360.0f);
    }
    // Goes through the setter so that a step across 0 wraps as a set angle does.
    void stepCharacter(float degrees) override { setCharacterAngle(angle_ + degrees); }

private:
    bool turning_ = true;
    // The expected angles in the tests are counted from this starting pose, so changing it changes
    // them too.
    float angle_ = 40;
};

using Type = UIEvent::Type;

// `repeat` marks the further presses a held key sends, which Space, S and H must ignore but the
// arrows accept.
UIEvent key(UIKey which, bool repeat = false) {
    return UIEvent::press(which, repeat);
}
// The height stays at 100, so a drag built from these events is purely horizontal.
UIEvent at(Type type, double x) {
    return UIEvent::pointer(type, x, 100);
}

struct Case {
    const char* what;
    std::vector<UIEvent> events;
    bool turning;
    float angle;
    std::string state;
    // Cases that leave the two counts out still check that neither callback ran.
    int saves = 0;
    int helps = 0;
};

TEST(ViewerControls, KeysAndDragsPauseStepAndTurnTheScene) {
    // Drag angles are the start plus half the distance: 10 to 31 is 21 points, 40 + 10.5, expected
    // as 51. Scene does not round, so the whole degree has to come from the controls. From 200 to
    // 100 is -50 degrees, and -10 wraps to 350. A case without a release checks the state in
    // mid-drag, where the scene must not be turning.
    const std::vector<Case> cases = {
        {"Space pauses at the pose shown", {key(UIKey::Space)}, false, 40, "paused at 40°"},
        {"Space again turns on", {key(UIKey::Space), key(UIKey::Space)}, true, 40, ""},
        {"a held Space toggles once",
         {key(UIKey::Space), key(UIKey::Space, true), key(UIKey::Space, true)},
         false,
         40,
         "paused at 40°"},
        {"arrows step while paused, held ones too",
         {key(UIKey::Space), key(UIKey::RightArrow), key(UIKey::RightArrow, true),
          key(UIKey::LeftArrow)},
         false,
         41,
         "paused at 41°"},
        {"arrows step back past 0",
         {key(UIKey::Space), key(UIKey::LeftArrow)},
         false,
         39,
         "paused at 39°"},
        {"arrows do nothing while the scene turns", {key(UIKey::RightArrow)}, true, 40, ""},
        {"a drag turns by hand a degree for two points, and the turn goes on after it",
         {at(Type::PointerPressed, 10), at(Type::PointerMoved, 31), at(Type::PointerReleased, 31)},
         true,
         51,
         ""},
        {"during a drag the pose is the hand's",
         {at(Type::PointerPressed, 10), at(Type::PointerMoved, 0)},
         false,
         35,
         "turned by hand to 35°"},
        {"a drag left of where it began turns back, round past 0",
         {key(UIKey::Space), at(Type::PointerPressed, 200), at(Type::PointerMoved, 100),
          at(Type::PointerReleased, 100)},
         false,
         350,
         "paused at 350°"},
        {"Space during a drag decides what comes after it",
         {at(Type::PointerPressed, 10), key(UIKey::Space), at(Type::PointerReleased, 10)},
         false,
         40,
         "paused at 40°"},
        {"arrows wait for the drag to end",
         {key(UIKey::Space), at(Type::PointerPressed, 10), key(UIKey::RightArrow)},
         false,
         40,
         "turned by hand to 40°"},
        {"a move or release without a press is no drag",
         {at(Type::PointerMoved, 90), at(Type::PointerReleased, 90)},
         true,
         40,
         ""},
        {"S saves and H and ? show the keys, once each a press",
         {key(UIKey::S), key(UIKey::S, true), key(UIKey::H), key(UIKey::QuestionMark),
          key(UIKey::H, true)},
         true,
         40,
         "",
         1,
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own scene, window and controls, so no pause or unfinished drag
        // carries over. The controls are declared last and so destroyed first, while what they
        // were given still exists.
        Scene scene;
        std::unique_ptr<UIWindow> window = UIWindow::initOffscreen({320, 240});
        int saves = 0;
        int helps = 0;
        viewer::ViewerControls controls(*window, {[&] { ++saves; }, [&] { ++helps; }, {}});
        controls.setScene(&scene);
        for (const UIEvent& event : c.events)
            controls.handle(event);
        EXPECT_EQ(scene.isTurning(), c.turning);
        // Exact comparison works here because whole degrees of this size have exact float values.
        EXPECT_EQ(scene.characterAngle(), c.angle);
        EXPECT_EQ(controls.state(), c.state);
        EXPECT_EQ(saves, c.saves);
        EXPECT_EQ(helps, c.helps);
    }
}

TEST(ViewerControls, TheTitleCarriesTheHintAndThePause) {
    Scene scene;
    std::unique_ptr<UIWindow> window = UIWindow::initOffscreen({320, 240});
    viewer::ViewerControls controls(*window, {});
    controls.setScene(&scene);
    EXPECT_EQ(controls.title(), "Quillmere · drag to turn, Space pauses · H: keys");
    controls.handle(key(UIKey::Space));
    EXPECT_EQ(controls.title(), "Quillmere · paused at 40° · H: keys");
    controls.setScene(nullptr);
    // With no scene set, the key must be harmless and the title must be the unpaused one again,
    // although the scene was left paused at 40.
    controls.handle(key(UIKey::Space));
    EXPECT_EQ(controls.title(), "Quillmere · drag to turn, Space pauses · H: keys");
}

} // namespace
