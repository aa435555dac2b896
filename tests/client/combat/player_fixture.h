/*
 * Gives the tests a wired player and the means to advance time. A test usually lays Ground, calls
 * Spawn, sets input and then steps with Frames or Until, reading the controller through pc. Spawn
 * adds no ground of its own, and pc and player refer to the most recent spawn, so they must not be
 * used once that player has been destroyed.
 */
#pragma once
// The player's body in a real physics scene: ground, the player object with
// its capsule, inventory, body yaw, two audio sources, a main camera with the
// view pitch, a health label, a pain overlay and a dead-body template. Input
// is driven through the engine's input state (what the touch controls write).
#include <gtest/gtest.h>

#include "client/combat/neighbours.h"
#include "client/combat/playercontroller.h"
#include "engine/audio/audio_source.h"
#include "engine/physics/character_controller.h"
#include "engine/physics/physics_world.h"
#include "engine/render/camera.h"
#include "engine/runtime/engine.h"
#include "engine/scene/scene.h"

namespace ferrox::combat::testing {

class PlayerFixture : public ::testing::Test {
 protected:
  engine::Engine eng;
  // Bound from eng, so it has to be declared after it.
  engine::Scene& s = eng.scene();
  // Not constant: the fall tests set it to 1/16, a step that floats add up without rounding.
  float dt = 1.0f / 50;
  engine::AudioClipPtr walk = engine::AudioClip::Make("walkloop", 1), run = engine::AudioClip::Make("runloop", 1),
                       crouch = engine::AudioClip::Make("crouchloop", 1),
                       climb = engine::AudioClip::Make("climbloop", 1), jump = engine::AudioClip::Make("jump", 0.3f),
                       land = engine::AudioClip::Make("land", 0.3f);
  playercontroller* pc = nullptr;
  engine::GameObject* player = nullptr;
  engine::GameObject* deadTemplate = nullptr;

  // The returned world is not needed; the call is made for its effect, before a test adds its
  // first collider.
  void SetUp() override { engine::PhysicsWorld::Of(eng); }

  // The position is the middle of the box: a centre at y = 1.75 with height 3.5 spans 0 to 3.5.
  // The default layer 0 is the one in the controller's mask.
  engine::GameObject& Box(const char* name, engine::Vec3 center, engine::Vec3 size, int layer = 0) {
    engine::GameObject& o = s.CreateObject(name);
    o.SetLayer(layer);
    o.transform().SetPosition(center);
    o.AddComponent<engine::BoxCollider>().size = size;
    return o;
  }
  // y is the height of the surface, so the slab of thickness 1 is centred half a unit below it.
  engine::GameObject& Ground(float y = 0) { return Box("Ground", {0, y - 0.5f, 0}, {200, 1, 200}); }

  /// The player standing (or falling) at `at`.
  playercontroller& Spawn(engine::Vec3 at, const std::function<void(playercontroller&)>& tune = {}) {
    // Holds back the lifecycle calls until Spawn returns, so the controller does not wake before
    // its camera, audio sources and labels are assigned.
    auto scope = s.DeferLifecycle();
    deadTemplate = &s.CreateObject("Dead");
    deadTemplate->SetActive(false);
    engine::GameObject& cam = s.CreateObject("Main Camera");
    cam.SetTag("MainCamera");
    cam.AddComponent<engine::Camera>();
    cam.AddComponent<camerapitch>();
    player = &s.CreateObject("Player");
    player->SetTag("Player");
    // Outside the controller's mask, which covers layer 0, so the player's own body is not in it.
    player->SetLayer(8);
    player->transform().SetPosition(at);
    cam.SetParent(player, false);
    cam.transform().SetLocalPosition({0, 1.75f, 0});
    player->AddComponent<engine::CharacterController>();
    player->AddComponent<bodyturn>();
    player->AddComponent<weaponinventory>();
    auto& a1 = player->AddComponent<engine::AudioSource>();
    auto& a2 = player->AddComponent<engine::AudioSource>();
    a1.playOnAwake = a2.playOnAwake = false;
    engine::GameObject& ui = s.CreateObject("Health");
    auto& label = ui.AddComponent<engine::Text>();
    auto& overlay = s.CreateObject("Pain").AddComponent<engine::RawImage>();
    pc = &player->AddComponent<playercontroller>();
    pc->mycamera = cam.handle();
    pc->recoilCamera = cam.handle();
    // The first source carries the movement loops; the second plays single sounds such as take-off
    // and hurt clips.
    pc->myAudioSource = &a1;
    pc->myAudioSource2 = &a2;
    pc->walkloop = walk;
    pc->runloop = run;
    pc->crouchloop = crouch;
    pc->climbloop = climb;
    pc->jumpclip = jump;
    pc->landclip = land;
    pc->healthtext = &label;
    pc->painflashtexture = &overlay;
    pc->Deadplayer = deadTemplate->handle();
    pc->mask = engine::layers::Bit(0);
    // Replaces the field's default of 1.2, which would otherwise delay the first jump.
    pc->nextjump = 0;
    // Runs last, so a test can override what is set above, still before the controller wakes.
    if (tune) tune(*pc);
    return *pc;
  }
  engine::CharacterController& cc() { return *player->GetComponent<engine::CharacterController>(); }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) eng.Step(dt);
  }
  /// Steps until pred holds (at most `seconds`); true when it did.
  bool Until(const std::function<bool()>& pred, float seconds) {
    for (int i = 0; i < static_cast<int>(seconds / dt); ++i) {
      eng.Step(dt);
      if (pred()) return true;
    }
    return false;
  }
  // The axes keep their values until they are set again or the input is reset.
  void Stick(float h, float v) {
    eng.input().SetAxis("Horizontal", h);
    eng.input().SetAxis("Vertical", v);
  }
};

}  // namespace ferrox::combat::testing
