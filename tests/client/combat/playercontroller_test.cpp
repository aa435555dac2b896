/*
 * Tests the player controller in a stepped physics scene: start-up, jumping, crouching, sprinting,
 * falls, damage, death and ladders. Input goes through the engine's input state, and results are
 * read from the controller, its character controller and the components it steers. Many
 * expectations depend on the order of work within one frame, so the number of frames stepped
 * between an input and a check matters. Tests that run several cases clear the scene after each
 * one.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "engine/animation/animation_data.h"
#include "engine/scene/game_object.h"
#include "player_fixture.h"

namespace ferrox::combat::testing {
namespace {

using PlayerTest = PlayerFixture;

TEST_F(PlayerTest, WakesAndStartsWithTheDefaults) {
  Ground();
  Spawn({0, 0.1f, 0}, [](playercontroller& p) { p.nextjump = 1.2f; });
  // Never added to an object, so it shows the bare field defaults, before waking and starting
  // change them. Speed is 0 here but normalspeed after the first frame below.
  playercontroller fresh;
  EXPECT_EQ(fresh.jumpHeight, 2);
  EXPECT_EQ(fresh.jumpinterval, 1.5f);
  EXPECT_EQ(fresh.nextjump, 1.2f);
  EXPECT_EQ(fresh.regen, 100);
  EXPECT_EQ(fresh.falltreshold, 2);
  EXPECT_EQ(fresh.falldamage, 0);
  EXPECT_EQ(fresh.speed, 0);
  Frames(1);
  EXPECT_EQ(pc->speed, pc->normalspeed);
  EXPECT_EQ(pc->cameranextposition, 1.75f);
  EXPECT_TRUE(pc->reference);
  // The heading helper is a root object and not a child of the player, so it does not disappear
  // with the player's tree by itself.
  EXPECT_EQ(pc->reference->parent(), nullptr);
  EXPECT_EQ(pc->controller.Get(), &cc());
  EXPECT_TRUE(pc->rotatescript && pc->inventory);
  EXPECT_EQ(pc->painflashtexture->alpha(), 0);
}

// Copying redirects references that point inside the copied tree, such as the camera and audio
// sources, to the copy's own parts. References to objects outside it stay as they were.
TEST_F(PlayerTest, ASpawnedCopyPointsIntoItsOwnTree) {
  Ground();
  Spawn({0, 0.1f, 0});
  engine::GameObject& copy = engine::Instantiate(*player, engine::Vec3(5, 0.1f, 0), engine::Quat(1, 0, 0, 0));
  auto* twin = copy.GetComponent<playercontroller>();
  ASSERT_NE(twin, nullptr);
  EXPECT_EQ(twin->mycamera.Get(), copy.Find("Main Camera"));
  EXPECT_EQ(twin->recoilCamera.Get(), copy.Find("Main Camera"));
  EXPECT_EQ(twin->myAudioSource->gameObject().handle(), copy.handle());
  EXPECT_EQ(twin->Deadplayer.Get(), deadTemplate);  // outside the tree: shared
  // The copy needs a frame to start, after which it has its own controller and heading helper.
  Frames(1);
  EXPECT_EQ(twin->controller.Get(), copy.GetComponent<engine::CharacterController>());
  EXPECT_NE(twin->reference, pc->reference);
}

TEST_F(PlayerTest, HeldJumpWaitsTheIntervalFromTheLastAirborneFrame) {
  Ground();
  Spawn({0, 0.1f, 0});
  // Lets the player settle first, so that the first landing recorded below ends the first recorded
  // jump.
  Frames(30);
  ASSERT_TRUE(cc().isGrounded());
  eng.input().PressButton("Jump");
  std::vector<double> takeOffs, lastAirborne;
  bool wasAir = false;
  for (int i = 0; i < 250; ++i) {
    eng.Step(dt);
    if (pc->dojump) takeOffs.push_back(eng.time().time);
    const bool air = !pc->grounded;
    // This is the first grounded frame after a flight, so the last airborne one was a step
    // earlier.
    if (wasAir && !air) lastAirborne.push_back(eng.time().time - dt);
    wasAir = air;
  }
  ASSERT_GE(takeOffs.size(), 3u);
  ASSERT_GE(lastAirborne.size(), 2u);
  // Pairs each landing with the take-off after it. If the last airborne frame is at 2.00 s, the
  // next jump must come between 3.50 and 3.54 s, give or take rounding.
  for (std::size_t k = 0; k + 1 < takeOffs.size() && k < lastAirborne.size(); ++k) {
    // Jump k+1 is accepted on the first grounded frame later than last airborne frame + interval.
    EXPECT_GT(takeOffs[k + 1], lastAirborne[k] + pc->jumpinterval - 1e-4);
    EXPECT_LT(takeOffs[k + 1], lastAirborne[k] + pc->jumpinterval + 2 * dt + 1e-4);
  }
}

TEST_F(PlayerTest, AnimatorsHearJumpGroundedAndADampedSpeed) {
  Ground();
  // One idle state is enough, since the test reads parameters and not poses.
  const auto controller = engine::data::ReadAnimatorController(nlohmann::json::parse(R"({"name": "body",
    "parameters": [{"name": "jump", "type": "bool"}, {"name": "grounded", "type": "bool"},
                   {"name": "speed", "type": "float"}],
    "states": [{"name": "idle", "length": 1}], "defaultState": "idle"})"));
  engine::GameObject& rig = s.CreateObject("WeaponRoot");
  engine::GameObject& headObject = s.CreateObject("Head");
  rig.AddComponent<engine::Animator>().SetController(controller);
  headObject.AddComponent<engine::Animator>().SetController(controller);
  Spawn({0, 0.1f, 0}, [&](playercontroller& p) {
    p.weaponroot = rig.handle();
    p.head = headObject.handle();
  });
  Frames(100);
  ASSERT_TRUE(pc->weaponanimator && pc->headanimator);
  EXPECT_TRUE(pc->weaponanimator->GetBool("grounded"));
  Stick(0, 1);
  Frames(25);  // half a second of walking; the speed parameter lags behind
  const float speed = glm::length(pc->localvelocity);
  EXPECT_GT(pc->headanimator->GetFloat("speed"), 0.05f);
  // The upper bound is what proves the damping: an undamped parameter would already equal the real
  // speed.
  EXPECT_LT(pc->headanimator->GetFloat("speed"), speed * 0.8f);
  eng.input().TapButton("Jump");
  Frames(1);
  EXPECT_TRUE(pc->weaponanimator->GetBool("jump"));
  EXPECT_TRUE(pc->headanimator->GetBool("jump"));
  // Grounded is checked later than jump because it drops after the take-off frame.
  Frames(2);
  EXPECT_FALSE(pc->headanimator->GetBool("grounded"));
}

TEST_F(PlayerTest, CrouchTogglesOnlyWithHeadRoom) {
  Ground();
  Spawn({0, 0.1f, 0});
  Frames(30);
  eng.input().TapButton("Crouch");
  Frames(2);
  EXPECT_TRUE(pc->crouching);
  EXPECT_EQ(cc().height, 1);
  // A centre of 0.5 with height 1 keeps the bottom of the capsule at the feet, so crouching lowers
  // the head and does not lift the body.
  EXPECT_EQ(cc().center, engine::Vec3(0, 0.5f, 0));
  EXPECT_FALSE(pc->canrun || pc->canrun2 || pc->canclimb);
  EXPECT_EQ(pc->cameranextposition, pc->cameralowposition);
  // The stance changes at once but the camera glides down, so its height is checked after two
  // seconds.
  Frames(100);
  EXPECT_NEAR(player->transform().Find("Main Camera")->localPosition().y, 0.9f, 0.01f);

  // A ceiling 2 units above the feet: standing up is refused, and so is
  // crouching again after getting up elsewhere.
  Box("Ceiling", {0, 2.5f, 0}, {4, 1, 4});  // underside at 2 (the ray is 2.2 long)
  Frames(2);
  eng.input().TapButton("Crouch");
  Frames(2);
  EXPECT_TRUE(pc->crouching);
  // Changes the flag alone. The player is still under the ceiling, so the next press asks to
  // crouch without head room.
  pc->crouching = false;
  eng.input().TapButton("Crouch");
  Frames(2);
  EXPECT_FALSE(pc->crouching);
}

TEST_F(PlayerTest, JumpWhileCrouchedStandsUpUnlessTheCeilingIsLow) {
  Ground();
  Spawn({0, 0.1f, 0});
  Frames(100);  // past the interval counted from the settling fall
  eng.input().TapButton("Crouch");
  Frames(2);
  ASSERT_TRUE(pc->crouching);
  eng.input().TapButton("Jump");
  Frames(1);
  EXPECT_FALSE(pc->crouching);  // head room: up on take-off
  // Equal to jumpHeight exactly, so no gravity has been taken off yet in the take-off frame.
  EXPECT_EQ(pc->moveDirection.y, pc->jumpHeight);
  ASSERT_TRUE(Until([&] { return pc->doland; }, 3));
  eng.input().TapButton("Crouch");
  Frames(2);
  ASSERT_TRUE(pc->crouching);
  Box("Ceiling", {0, 2.5f, 0}, {4, 1, 4});
  // Two seconds, more than the interval of 1.5 s that counts from the last airborne frame.
  Frames(100);  // past the jump interval
  eng.input().TapButton("Jump");
  Frames(1);
  EXPECT_EQ(pc->moveDirection.y, pc->jumpHeight);
  EXPECT_TRUE(pc->crouching);  // jumps crouched
}

// One case meets the conditions and the others each break one: no Fire2, sideways, backwards or
// crouched. Without a sprint the speed must fall back to that of the stance.
TEST_F(PlayerTest, SprintNeedsFire2ForwardSpeedAndAStandingStance) {
  struct Case {
    const char* name;
    float h, v;
    bool fire2, crouch, sprints;
  };
  for (Case c : {Case{"forward", 0, 1, true, false, true}, Case{"no Fire2", 0, 1, false, false, false},
                 Case{"strafe", 1, 0, true, false, false}, Case{"backwards", 0, -1, true, false, false},
                 Case{"crouched", 0, 1, true, true, false}}) {
    SCOPED_TRACE(c.name);
    Ground();
    Spawn({0, 0.1f, 0});
    Frames(30);
    if (c.crouch) {
      eng.input().TapButton("Crouch");
      Frames(2);
    }
    if (c.fire2) eng.input().PressButton("Fire2");
    Stick(c.h, c.v);
    Frames(100);
    EXPECT_EQ(pc->running, c.sprints);
    EXPECT_EQ(pc->speed, c.sprints ? pc->runspeed : c.crouch ? pc->crouchspeed : pc->normalspeed);
    // Checks the movement itself, so that a set flag without faster motion would fail.
    if (c.sprints) { EXPECT_GT(glm::length(cc().velocity()), pc->normalspeed + 1); }
    // Clears the held button and the stick, which would otherwise carry over into the next case.
    eng.input().ResetAll();
    // Loops over a copy of the root list, because destroying objects changes the list. The
    // zero-length step that follows lets the removal take effect without advancing time.
    for (auto* r : std::vector<engine::GameObject*>(s.roots())) engine::Destroy(*r);
    eng.Step(0);
  }
}

// Frames of 1/16 s add up exactly, so a fall can last exactly the threshold.
TEST_F(PlayerTest, FallDamageAboveTheThresholdOnly) {
  struct Case {
    float height;    // of the fall, lands within the frame that ends it
    float airborne;  // seconds
    float hitpointsAfter;
  };
  // Frame k of a fall moves 20 k / 256 down: 38.75 m after 31 frames, 41.25 after 32;
  // 60.94 after 39, 64.06 after 40.
  for (Case c : {Case{40, 2.0f, 1000}, Case{62.5f, 2.5f, 1000 - 50 + 100 / 16.0f}}) {
    SCOPED_TRACE(c.airborne);
    dt = 1.0f / 16;
    Ground();
    Spawn({0, c.height + 0.08f, 0}, [](playercontroller& p) { p.falldamage = 10; });
    float airborne = 0;
    ASSERT_TRUE(Until(
        [&] {
          airborne = pc->airTime;
          return pc->doland;
        },
        10));
    EXPECT_FLOAT_EQ(airborne, c.airborne);
    EXPECT_FLOAT_EQ(pc->hitpoints, c.hitpointsAfter);
    for (auto* r : std::vector<engine::GameObject*>(s.roots())) engine::Destroy(*r);
    eng.Step(0);
  }
}

TEST_F(PlayerTest, WalkingOffALedgeIsATakeOffWithItsSound) {
  Box("Ledge", {0, 2.5f, 0}, {4, 5, 4});  // top at 5, edge at z = 2
  Ground();
  Spawn({0, 5.1f, 0});
  Frames(30);
  ASSERT_TRUE(cc().isGrounded());
  Stick(0, 1);
  // dojump reports leaving the ground for whatever reason, so it is set here without the button
  // being pressed.
  ASSERT_TRUE(Until([&] { return pc->dojump; }, 3));
  EXPECT_LT(pc->moveDirection.y, 0);  // no jump was made
  EXPECT_TRUE(pc->myAudioSource2->isPlaying());
  EXPECT_TRUE(Until([&] { return pc->doland; }, 3));
}

TEST_F(PlayerTest, LabelRoundsHalfToEven) {
  Ground();
  // Regeneration is off, so the hit points written below reach the label unchanged.
  Spawn({0, 0.1f, 0}, [](playercontroller& p) { p.regen = 0; });
  struct Case {
    float hp;
    const char* shown;
  };
  // The label shows a tenth of the hit points, and exact halves go to the even neighbour: 98.5
  // becomes 98 and 99.5 becomes 100, while 1.5 and 2.5 both become 2.
  for (Case c : {Case{995, "100"}, Case{985, "98"}, Case{1000, "100"}, Case{14, "1"}, Case{15, "2"}, Case{25, "2"}}) {
    pc->hitpoints = c.hp;
    Frames(1);
    EXPECT_EQ(pc->healthtext->text(), c.shown) << c.hp;
  }
}

TEST_F(PlayerTest, FallDamageComesBeforeRegenerationAndMessagesWaitForTheDeathCheck) {
  dt = 1.0f / 16;
  Ground();
  Spawn({0, 62.58f, 0}, [](playercontroller& p) {
    p.falldamage = 10;  // 2.5 s of fall: 50
    p.regen = 0;
  });
  // Stops one frame before the landing. The exact comparison works because sums of 1/16 have no
  // rounding error.
  ASSERT_TRUE(Until([&] { return pc->airTime == 39 / 16.0f; }, 10));
  pc->hitpoints = 45;
  // Turned on just for the landing, which then ends at 45 - 50 + 6.25 = 1.25.
  pc->regen = 100;
  eng.Step(dt);  // lands: 45 - 50 = -5, after the death check; regeneration lifts it
  ASSERT_TRUE(pc->doland);
  EXPECT_FLOAT_EQ(pc->hitpoints, -5 + 100 * dt);
  // A handle turns empty when its object is destroyed, so it can be tested after the death, when
  // the plain pointer would dangle.
  engine::GameObjectHandle body = player->handle();
  eng.Step(dt);
  ASSERT_TRUE(body);
  EXPECT_EQ(s.Find("Dead(Clone)"), nullptr);

  // Damage by message between frames: the next frame's death check sees it first.
  player->SendMessage("Damage", pc->hitpoints + 2, engine::SendMessageOptions::RequireReceiver);
  eng.Step(dt);
  EXPECT_FALSE(body);
  // Includes inactive objects, since the template the body is copied from is inactive.
  engine::GameObject* dead = s.FindIncludingInactive("Dead(Clone)");
  ASSERT_NE(dead, nullptr);
  eng.Step(dt);
  EXPECT_EQ(s.Find("New Game Object"), nullptr);  // the heading helper went with the body
}

TEST_F(PlayerTest, ASwitchedOffBodyIgnoresDamageMessages) {
  Ground();
  Spawn({0, 0.1f, 0}, [](playercontroller& p) { p.regen = 0; });
  eng.Step(dt);
  const float full = pc->hitpoints;
  pc->SetEnabled(false);  // another player's copy
  // The disabled controller does not take the message, so a receiver must not be required. No
  // frame is stepped between the checks, which keeps regeneration out of the numbers.
  player->SendMessage("Damage", 30.0f, engine::SendMessageOptions::DontRequireReceiver);
  EXPECT_FLOAT_EQ(pc->hitpoints, full);
  pc->SetEnabled(true);
  player->SendMessage("Damage", 30.0f, engine::SendMessageOptions::DontRequireReceiver);
  EXPECT_FLOAT_EQ(pc->hitpoints, full - 30);
}

TEST_F(PlayerTest, DamageKicksTheViewPlaysAHurtSoundAndSwapsItFirst) {
  Ground();
  auto a = engine::AudioClip::Make("a", 0.2f), b = engine::AudioClip::Make("b", 0.2f),
       c = engine::AudioClip::Make("c", 0.2f);
  Spawn({0, 0.1f, 0}, [&](playercontroller& p) { p.hurtsounds = {a, b, c}; });
  Frames(30);
  auto* pitch = player->transform().Find("Main Camera")->gameObject().GetComponent<camerapitch>();
  const float before = pitch->rotationY;
  eng.input().ResetAll();
  pc->Damage(30);
  // The kick is scaled by the frame time: 10 * 20 * 0.02 = 4.
  EXPECT_FLOAT_EQ(pitch->rotationY - before, 10 * 20 * dt);
  EXPECT_EQ(pc->hitpoints, 970);
  EXPECT_NE(pc->hurtsounds[0], a);  // the clip just played moved to the front
  // Clip a started in front, so it must now be in the slot the played clip came from: the two were
  // swapped and nothing was lost.
  EXPECT_EQ(pc->hurtsounds[1] == a || pc->hurtsounds[2] == a, true);
  EXPECT_GE(pc->myAudioSource2->pitch(), 0.9f);
  EXPECT_LE(pc->myAudioSource2->pitch(), 1.0f);
  // Twenty heals of 1 take 970 to 990. Slot 0 holds the clip played last, so a changed slot 0
  // means a different clip was picked.
  for (int i = 0; i < 20; ++i) {
    const auto last = pc->hurtsounds[0];
    pc->Damage(-1);                      // negative damage heals: no clamp either way
    EXPECT_NE(pc->hurtsounds[0], last);  // never the same clip twice in a row
  }
  EXPECT_EQ(pc->hitpoints, 990);
  pc->hurtsounds = {a};  // fewer than two: no sound, the damage still counts
  pc->Damage(10);
  EXPECT_EQ(pc->hitpoints, 980);
}

TEST_F(PlayerTest, TheClimbLoopOutlastsTheLadderUntilThePlayerWalks) {
  Ground();
  // A ladder up the front of a 3.5 high platform.
  Box("Platform", {0, 1.75f, 6}, {4, 3.5f, 4});  // front face at z = 4
  // Spans z from 3.15 to 3.75, just before the platform, and contains the spawn point at z = 3.4.
  // It is a trigger so that the player can stand inside it.
  engine::GameObject& ladder = Box("Ladder", {0, 2, 3.45f}, {1, 4, 0.6f});
  ladder.GetComponent<engine::BoxCollider>()->isTrigger = true;
  ladder.AddComponent<LadderVolume>();
  Spawn({0, 0.1f, 3.4f});
  Frames(20);
  // Held through the whole climb, so the player is already sprinting once on the platform.
  eng.input().PressButton("Fire2");
  Stick(0, 1);
  eng.input().TapButton("Jump");
  ASSERT_TRUE(Until([&] { return pc->climbladder && !cc().isGrounded(); }, 2));
  ASSERT_TRUE(Until([&] { return pc->myAudioSource->clip == climb; }, 1));
  // During the climb the controller sets these flags on its neighbours, which hide the weapon and
  // stop the body's turning.
  EXPECT_TRUE(pc->inventory->hideweapons);
  EXPECT_TRUE(pc->rotatescript->climbing);
  ASSERT_TRUE(Until([&] { return !pc->climbladder; }, 5));
  EXPECT_FALSE(pc->inventory->hideweapons);
  ASSERT_TRUE(Until([&] { return pc->doland; }, 3));
  EXPECT_GT(player->transform().position().y, 3.4f);  // on the platform
  Frames(25);
  EXPECT_TRUE(pc->running);
  EXPECT_EQ(pc->myAudioSource->clip, climb);  // sprinting keeps the climb loop
  // Ends the sprint while the stick stays forward, so the player walks and the walk loop takes
  // over.
  eng.input().ReleaseButton("Fire2");
  Frames(3);
  EXPECT_EQ(pc->myAudioSource->clip, walk);
}

}  // namespace
}  // namespace ferrox::combat::testing
