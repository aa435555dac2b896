// Touch controls driven through pointer events, read back through Input in
// behaviours, as the combat code reads them.
#include "engine/input/touch_controls.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/data/component_registry.h"
#include "engine/data/scene_loader.h"
#include "engine/input/touch_data.h"
#include "engine/ui/pointer.h"
#include "test_support.h"

namespace engine {
namespace {

// What a player body would read in its Update.
struct Reader : Behaviour {
  // Looked up afresh in every Update, so a test can point the same reader at another control
  // between frames.
  std::string button = "Fire1";
  float h = 0, v = 0, mx = 0, my = 0, axis = 0;
  bool held = false, down = false, up = false;
  void Update() override {
    h = Input::GetAxisRaw("Horizontal");
    v = Input::GetAxisRaw("Vertical");
    mx = Input::GetAxis("Mouse X");
    my = Input::GetAxis("Mouse Y");
    held = Input::GetButton(button);
    down = Input::GetButtonDown(button);
    up = Input::GetButtonUp(button);
    axis = Input::GetAxis(button);
  }
};

class TouchControlsTest : public ::testing::Test {
 protected:
  // Runs after the members below are built, so the reader is already in the scene. One frame
  // passes before a test sends its first pointer event.
  void SetUp() override {
    BuildTouchControls(eng.scene());
    eng.Step(0.02f);
  }
  void Frame() { eng.Step(0.02f); }
  // Must stay above the reader, whose initializer creates an object in this engine's scene.
  Engine eng{testing::TempSettings()};
  Reader& r = eng.scene().CreateObject("Body").AddComponent<Reader>();
};

TEST_F(TouchControlsTest, StickDeflectionOverRadiusClampedAndRecentredOnLift) {
  // A drag of 50 reads as 0.5, so full deflection is 100 units from the centre here.
  ASSERT_TRUE(Pointer::DragStart(eng, "TouchControls/MoveStick", {50, 0}));
  Frame();
  EXPECT_FLOAT_EQ(r.h, 0.5f);
  EXPECT_FLOAT_EQ(r.v, 0.0f);
  // The finger stays down: the value holds over frames without new motion.
  Frame();
  EXPECT_FLOAT_EQ(r.h, 0.5f);
  // Moves are relative and add up: (50, 0) plus (0, 400) is (50, 400), about 403 long, which is
  // cut back to length 1, roughly (0.12, 0.99).
  Pointer::DragMove(eng, "TouchControls/MoveStick", {0, 400});
  Frame();
  EXPECT_NEAR(r.h * r.h + r.v * r.v, 1.0f, 1e-5f);  // on the rim
  EXPECT_GT(r.v, 0.9f);
  // Back from the rim answers at once: the knob did not run away past it.
  Pointer::DragMove(eng, "TouchControls/MoveStick", {0, -100});
  // From the rim at about 99 up, 100 down leaves v near 0. If the full 400 had been kept, 300
  // would remain and v would still read close to 1.
  Frame();
  EXPECT_LT(r.v, 0.2f);
  Pointer::DragEnd(eng, "TouchControls/MoveStick");
  Frame();
  EXPECT_EQ(r.h, 0.0f);
  EXPECT_EQ(r.v, 0.0f);
}

TEST_F(TouchControlsTest, StickDeadZoneAndDisableRecentres) {
  auto* stick = eng.scene().Find("TouchControls/MoveStick")->GetComponent<TouchStick>();
  stick->deadZone = 0.2f;
  // The offset (-10, 10) is about 14 long, 0.14 of the radius and so inside the 0.2 dead zone.
  Pointer::DragStart(*stick->gameObject().parent()->Find("MoveStick"), {-10, 10});
  Frame();
  EXPECT_EQ(r.h, 0.0f);
  // The total is now (-50, 10) and h is the plain -0.5: past the dead zone the value is not
  // rescaled to start from zero.
  Pointer::DragMove(eng, "TouchControls/MoveStick", {-40, 0});
  Frame();
  EXPECT_FLOAT_EQ(r.h, -0.5f);
  // No drag end is sent: switching the component off under a finger must itself centre the stick
  // and drop the hold, or the body would keep walking.
  stick->SetEnabled(false);
  Frame();
  EXPECT_EQ(r.h, 0.0f);
  EXPECT_FALSE(stick->held());
}

TEST_F(TouchControlsTest, LookAreaReadsTheMotionSinceTheLastFrameOnly) {
  // The offset of the drag start counts as motion too, and everything that arrives before one
  // frame is summed. The frame then uses the sum up, unlike the stick, whose value holds while the
  // finger rests.
  Pointer::DragStart(eng, "TouchControls/LookArea", {10, -20});
  Pointer::DragMove(eng, "TouchControls/LookArea", {30, 0});
  Frame();
  EXPECT_FLOAT_EQ(r.mx, 4.0f);  // (10 + 30) * 0.1
  EXPECT_FLOAT_EQ(r.my, -2.0f);
  Frame();  // finger still down, not moving
  EXPECT_EQ(r.mx, 0.0f);
  EXPECT_EQ(r.my, 0.0f);
  Pointer::DragMove(eng, "TouchControls/LookArea", {-5, 0});
  Frame();
  EXPECT_FLOAT_EQ(r.mx, -0.5f);
}

TEST_F(TouchControlsTest, EveryButtonHeldPressedThisFrameAndAsAxis) {
  // One reader serves every name, and each pass ends with the control let go, so the next name
  // starts from rest.
  for (const char* name : kTouchButtonNames) {
    SCOPED_TRACE(name);
    r.button = name;
    const std::string path = std::string("TouchControls/") + name;
    ASSERT_TRUE(Pointer::Press(eng, path));
    Frame();
    EXPECT_TRUE(r.down);
    EXPECT_TRUE(r.held);
    // The axis is held against a threshold of 0.1 rather than an exact 1, so a pressed button
    // passes with any value above it.
    EXPECT_GT(r.axis, 0.1f);
    Frame();
    EXPECT_FALSE(r.down);
    EXPECT_TRUE(r.held);
    EXPECT_GT(r.axis, 0.1f);
    ASSERT_TRUE(Pointer::Release(eng, path));
    Frame();
    EXPECT_TRUE(r.up);
    EXPECT_FALSE(r.held);
    EXPECT_LE(r.axis, 0.1f);
    // A tap between two frames still counts for one frame.
    ASSERT_TRUE(Pointer::Click(eng, path));
    // Press and release both came before this frame, yet down and held still read true in it. The
    // hold is gone one frame later, with no further event.
    Frame();
    EXPECT_TRUE(r.down);
    EXPECT_TRUE(r.held);
    EXPECT_GT(r.axis, 0.1f);
    Frame();
    EXPECT_FALSE(r.held);
    EXPECT_EQ(r.axis, 0.0f);
  }
}

TEST_F(TouchControlsTest, HiddenButtonLetsGoTakesNoPressesAndSurvivesAnInputReset) {
  r.button = "Jump";
  Pointer::Press(eng, "TouchControls/Jump");
  Frame();
  ASSERT_TRUE(r.held);
  // The finger is still down and no release is sent. Hiding the object has to produce the up edge
  // itself, or the button would stay held.
  eng.scene().Find("TouchControls/Jump")->SetActive(false);
  Frame();
  EXPECT_FALSE(r.held);
  EXPECT_TRUE(r.up);
  testing::LogCapture log;
  // A press on an inactive control reports false and leaves the input state alone.
  EXPECT_FALSE(Pointer::Press(eng, "TouchControls/Jump"));
  Frame();
  EXPECT_FALSE(r.held);

  // After the input layer was reset under a held finger, the next press counts.
  eng.scene().FindIncludingInactive("TouchControls/Jump")->SetActive(true);
  Pointer::Press(eng, "TouchControls/Jump");
  // The press is wiped before any frame could read it, and no release follows. The control must
  // not take itself for still pressed, or the next press would give no down edge.
  eng.input().ResetAll();
  Frame();
  Pointer::Press(eng, "TouchControls/Jump");
  Frame();
  EXPECT_TRUE(r.down);
  EXPECT_TRUE(r.held);
}

TEST(TouchControlsDataTest, ControlsFromSceneDataWithTheirFields) {
  data::ComponentRegistry registry;
  data::RegisterTouchComponents(registry);
  Engine eng{testing::TempSettings()};
  const auto doc = nlohmann::json::parse(R"({"objects": [{"name": "Hud", "children": [
      {"name": "Stick", "components": [{"type": "TouchStick", "fields": {"radius": 20, "horizontalAxis": "Strafe"}}]},
      {"name": "Shoot", "components": [{"type": "TouchButton", "fields": {"button": "Fire1"}}]},
      {"name": "Look", "components": [{"type": "TouchLookArea", "fields": {"sensitivity": 1}}]}]}]})");
  {
    // Holds back the lifecycle calls until the fields are filled in. The inner block ends the
    // scope, so the controls are live before the pointer events below.
    auto scope = eng.scene().DeferLifecycle();
    auto result = data::BuildScene(eng.scene(), doc, "hud", registry);
    ASSERT_TRUE(result.ok()) << result.errors.front();
  }
  Pointer::DragStart(eng, "Hud/Stick", {10, 0});
  Pointer::Press(eng, "Hud/Shoot");
  Pointer::DragStart(eng, "Hud/Look", {3, 0});
  eng.Step(0.02f);
  // The values come from the fields in the data: 10 over a radius of 20 gives 0.5 on the renamed
  // axis, and 3 times a sensitivity of 1 gives 3. There is no reader here, so the input state is
  // asked directly.
  EXPECT_FLOAT_EQ(eng.input().GetAxis("Strafe"), 0.5f);
  EXPECT_TRUE(eng.input().GetButtonDown("Fire1"));
  EXPECT_FLOAT_EQ(eng.input().GetAxis("Mouse X"), 3.0f);

  // A number where the button's name belongs must make the build report an error instead of
  // yielding a button with no usable name.
  auto bad = nlohmann::json::parse(R"({"objects": [{"name": "B", "components": [
      {"type": "TouchButton", "fields": {"button": 3}}]}]})");
  auto scope = eng.scene().DeferLifecycle();
  EXPECT_FALSE(data::BuildScene(eng.scene(), bad, "bad", registry).ok());
}

}  // namespace
}  // namespace engine
