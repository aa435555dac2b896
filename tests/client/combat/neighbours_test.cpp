/*
 * Checks three components that work beside the player controller: the aiming zoom, the body's turn
 * with the look axis and the inventory's hiding of the weapon. The tests use the player fixture
 * for its engine and frame stepping but never call Spawn, so its player pointers stay null and
 * they build the few objects they need.
 */
#include <gtest/gtest.h>

#include "client/combat/aim_script.h"
#include "engine/audio/audio_mixer.h"
#include "player_fixture.h"

namespace ferrox::combat::testing {
namespace {

using NeighboursTest = PlayerFixture;

TEST_F(NeighboursTest, AimScriptZoomsWhileFire2IsHeldAndPlaysItsSoundOncePerHold) {
  engine::GameObject& gun = s.CreateObject("Gun");
  auto& cam = gun.AddComponent<engine::Camera>();
  auto& sound = gun.AddComponent<engine::AudioSource>();
  sound.playOnAwake = false;
  sound.clip = engine::AudioClip::Make("aim", 5);
  auto& aim = gun.AddComponent<AimScript>();
  aim.gunCamera = &cam;
  aim.aimSound = &sound;
  aim.defaultPosition = {0.2f, -0.2f, 0.5f};
  aim.zoomPosition = {0, -0.1f, 0.4f};
  // Shown on purpose first, so that the check after the step proves the script hides it.
  Cursor::SetVisible(true);
  eng.Step(dt);
  EXPECT_FALSE(Cursor::visible());
  eng.input().PressButton("Fire2");
  // At 50 frames a second this is 1.2 s, enough for the zoom to settle within the tolerances.
  Frames(60);
  EXPECT_NEAR(cam.fieldOfView, 30, 0.01f);
  EXPECT_NEAR(gun.transform().localPosition().x, 0, 1e-3f);
  EXPECT_TRUE(aim.soundHasPlayed);
  EXPECT_EQ(eng.audio().Played("aim").size(), 1u);
  eng.input().ReleaseButton("Fire2");
  Frames(60);
  EXPECT_NEAR(cam.fieldOfView, 60, 0.01f);
  EXPECT_NEAR(gun.transform().localPosition().x, 0.2f, 1e-3f);
  // Cleared on release, which lets the next hold play the sound again.
  EXPECT_FALSE(aim.soundHasPlayed);
  eng.input().SetAxis("Mouse X", 10);
  Frames(60);
  EXPECT_NEAR(engine::math::Angle(gun.transform().localRotation(), engine::math::Euler(0, 10, 0)), 0, 0.1f);
}

TEST_F(NeighboursTest, BodyTurnsWithTheLookAxisExceptWhileClimbing) {
  engine::GameObject& body = s.CreateObject("Body");
  auto& turn = body.AddComponent<bodyturn>();
  eng.input().SetAxis("Mouse X", 5);
  Frames(2);
  // The turn is axis times sensitivity per frame, with no frame time in it: two frames at 5 give
  // 10 times sensitivityX. The axis stays at 5 during the climb, yet the angle does not change.
  EXPECT_NEAR(body.transform().eulerAngles().y, 2 * 5 * turn.sensitivityX, 1e-3f);
  turn.climbing = true;
  Frames(2);
  EXPECT_NEAR(body.transform().eulerAngles().y, 2 * 5 * turn.sensitivityX, 1e-3f);
}

TEST_F(NeighboursTest, InventoryHidesTheCurrentWeaponWhileTheFlagIsSet) {
  engine::GameObject& rifle = s.CreateObject("Rifle");
  auto& inv = s.CreateObject("Inventory").AddComponent<weaponinventory>();
  inv.currentweapon = rifle.handle();
  inv.hideweapons = true;
  Frames(1);
  EXPECT_FALSE(rifle.activeSelf());
  inv.hideweapons = false;
  Frames(1);
  EXPECT_TRUE(rifle.activeSelf());
}

}  // namespace
}  // namespace ferrox::combat::testing
