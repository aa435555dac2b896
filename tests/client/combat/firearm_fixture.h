#pragma once
// A player with a ray shooter and one firearm of any kind in its rig: an
// animation component, a handling and a shot source, a shell template with a
// rigid body, a shell port, a muzzle flash and clips named after their field
// (lengths below). Fire/reload/aim go through the input layer.
#include <functional>
#include <string>

#include "client/combat/firearm.h"
#include "client/combat/rayshooter.h"
#include "engine/audio/audio_mixer.h"
#include "engine/physics/rigidbody.h"
#include "player_fixture.h"

namespace ferrox::combat::testing {

class FirearmFixture : public PlayerFixture {
 protected:
  rayshooter* shooter = nullptr;
  weaponinventory* inv = nullptr;
  engine::GameObject* shellTemplate = nullptr;
  int made = 0;

  void SetUp() override {
    PlayerFixture::SetUp();
    Ground();
    Spawn({0, 0, 0});
    inv = player->GetComponent<weaponinventory>();
    engine::GameObject& firer = s.CreateObject("RayFirer");
    firer.SetParent(player, false);
    firer.transform().SetLocalPosition({0, 1.75f, 0});
    shooter = &firer.AddComponent<rayshooter>();
    shooter->hitLayers = engine::layers::Bit(0);
    shellTemplate = &s.CreateObject("shell");
    shellTemplate->AddComponent<engine::BoxCollider>().size = {0.02f, 0.02f, 0.06f};
    shellTemplate->AddComponent<engine::Rigidbody>().mass = 0.01f;
    shellTemplate->SetActive(false);
  }

  static engine::AnimationClipPtr Anim(const char* name, float length) {
    return engine::AnimationClip::Make(name, length);
  }
  static engine::AudioClipPtr Sound(const char* name, float length = 0.2f) {
    return engine::AudioClip::Make(name, length);
  }
  engine::GameObject& Part(engine::GameObject& under, const std::string& name, bool active = true) {
    engine::GameObject& o = s.CreateObject(name);
    o.SetParent(&under, false);
    o.SetActive(active);
    return o;
  }

  /// A weapon of type T with a full 20-round magazine (its capacity) and
  /// `reserve` carried, readied in the next frame; `tune` sets its own parts.
  template <class T>
  T& Make(int reserve, const std::function<void(T&, engine::GameObject&)>& tune = {}) {
    auto scope = s.DeferLifecycle();
    engine::GameObject& g = s.CreateObject("weapon" + std::to_string(++made));
    g.SetParent(player, false);
    g.AddComponent<engine::Animation>().playAutomatically = false;
    auto& handling = g.AddComponent<engine::AudioSource>();
    auto& shot = g.AddComponent<engine::AudioSource>();
    handling.playOnAwake = shot.playOnAwake = false;
    T& w = g.AddComponent<T>();
    w.myAudioSource = &handling;
    w.fireAudioSource = &shot;
    w.emptySound = Sound("empty");
    w.fireSound = Sound("fire", 1);
    w.readySound = Sound("ready", 0.3f);
    w.reloadSound = Sound("reload", 1);
    w.fireAnim = Anim("fireAnim", 0.3f);
    w.reloadAnim = Anim("reloadAnim", 2);
    w.readyAnim = Anim("readyAnim", 0.5f);
    w.hideAnim = Anim("hideAnim", 0.3f);
    w.shell = shellTemplate->handle();
    w.shellPos = Part(g, "port").handle();
    w.shellejectdelay = 0.1f;
    w.muzzle = Part(g, "muzzle", false).handle();
    w.rayfirer = shooter->gameObject().handle();
    w.player = player->handle();
    w.recoilCamera = pc->recoilCamera;
    w.currentammo = 20;
    w.ammo = reserve;
    if (tune) tune(w, g);
    inv->currentweapon = g.handle();
    return w;
  }

  /// Steps past readying (its clip) so that the weapon may fire.
  void Ready() { Frames(static_cast<int>(0.6f / dt)); }
  /// Puts the weapon away mid-work and takes it out again (its routines die).
  void PutAwayAndBack(firearm& w) {
    w.gameObject().SetActive(false);
    eng.Step(dt);
    w.gameObject().SetActive(true);
    w.gameObject().BroadcastMessage("doNormal");
  }
  int Shells() const {
    int n = 0;
    for (auto* b : s.FindObjectsOfType<engine::Rigidbody>())
      if (b->gameObject().name() == "shell(Clone)") ++n;
    return n;
  }
  std::size_t Played(const char* c) { return eng.audio().Played(c).size(); }
  bool Playing(const firearm& w, const char* clip) const {
    auto* a = w.myanimation.Get();
    return a && a->IsPlaying(clip);
  }
  /// Holds "Fire1" for one frame.
  void Pull() {
    eng.input().PressButton("Fire1");
    eng.Step(dt);
    eng.input().ReleaseButton("Fire1");
  }
};

}  // namespace ferrox::combat::testing
