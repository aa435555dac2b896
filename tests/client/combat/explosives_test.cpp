/*
 * Checks what explosions, barrels, grenades and rockets do, and then how the shovel strikes, by
 * stepping a small scene frame by frame. An inactive explosion template is handed by handle to
 * whatever is to blow up, and a copy named "explosion(Clone)" shows when and where it did.
 * Outcomes are read from the player's hitpoints, the sounds played and the objects left in the
 * scene. Spawns, fuses and removals show only as frames pass, so a step comes between an action
 * and its check. The shovel scenes read the ray that the shared shooter recorded last.
 */
#include "client/combat/explosives.h"

#include <gtest/gtest.h>

#include <set>

#include "client/combat/kar98.h"
#include "client/combat/meleeattack.h"
#include "client/combat/shovel.h"
#include "client/combat/thrower.h"
#include "firearm_fixture.h"

namespace ferrox::combat::testing {
namespace {

class ExplosivesTest : public FirearmFixture {
 protected:
  void SetUp() override {
    FirearmFixture::SetUp();
    // Losses are compared as exact differences, which regrowth between frames would upset.
    pc->regen = 0;
  }

  /// An inactive explosion template with an audio source and `sounds` sounds.
  engine::GameObject& ExplosionTemplate(int sounds = 3) {
    engine::GameObject& t = s.CreateObject("explosion");
    t.AddComponent<engine::AudioSource>().playOnAwake = false;
    auto& e = t.AddComponent<explosionForce>();
    // The index is part of the name, so the count for each name tells which entry of the list was
    // picked.
    for (int i = 0; i < sounds; ++i) e.explodeSounds.push_back(Sound(("boom" + std::to_string(i)).c_str(), 1));
    // Inactive, so the template itself harms nobody; the tests place copies with SpawnEffect.
    t.SetActive(false);
    return t;
  }
  // Goes by audio sources: an object without one is not counted, and one with two would count
  // twice. This is why the wreck template carries a source.
  int Count(const char* name) const {
    int n = 0;
    for (auto* t : s.FindObjectsOfType<engine::AudioSource>()) n += t->gameObject().name() == name;
    return n;
  }
  engine::GameObject& Barrel(engine::Vec3 at, engine::GameObject& explosion, engine::GameObject& wreck) {
    // Holds back the script's start until the end of the function, when the tag and both templates
    // are set.
    auto scope = s.DeferLifecycle();
    engine::GameObject& b = Box("barrel", at, {1, 1.2f, 1});
    b.SetTag("ExplosiveBarrel");
    auto& script = b.AddComponent<ExplosiveBarrelScript>();
    script.explosionTemplate = explosion.handle();
    script.destroyedBarrelTemplate = wreck.handle();
    return b;
  }
};

TEST_F(ExplosivesTest, ABlastHarmsWhatItsSphereReachesAndNothingBeyond) {
  engine::GameObject& tmpl = ExplosionTemplate();
  // Capsule surface to the centre: the capsule's axis is 0.5 from its surface.
  for (const auto& [gap, loss] : {std::pair{4.9f, 150.0f}, {5.1f, 0.0f}}) {
    SCOPED_TRACE(gap);
    // Read anew on each pass, so the 150 lost to the first blast is not charged to the second.
    const float before = pc->hitpoints;
    // The player stands at the origin. A gap of 4.9 puts the centre at x = 5.4 and a gap of 5.1 at
    // x = 5.6, so the blast's reach must end between the two.
    SpawnEffect(tmpl.handle(), {gap + 0.5f, 1, 0}, {1, 0, 0, 0});
    Frames(2);
    EXPECT_FLOAT_EQ(before - pc->hitpoints, loss);
  }
  Frames(static_cast<int>(5.5f / dt));
  EXPECT_EQ(Count("explosion(Clone)"), 0);  // each gone after its wait
}

TEST_F(ExplosivesTest, ABlastNeverPlaysItsFirstSound) {
  engine::GameObject& tmpl = ExplosionTemplate(3);
  for (int i = 0; i < 30; ++i) {
    engine::GameObject* e = SpawnEffect(tmpl.handle(), {50, 1, 50}, {1, 0, 0, 0});
    // Seeded before the step that plays the sound, so the draws repeat from run to run while
    // thirty different seeds let both boom1 and boom2 turn up.
    e->GetComponent<explosionForce>()->SeedRandom(i);
  }
  eng.Step(dt);
  EXPECT_EQ(Played("boom0"), 0u);
  EXPECT_GT(Played("boom1"), 0u);
  EXPECT_GT(Played("boom2"), 0u);
  // One sound for each blast, so the two counts add up to the thirty spawned.
  EXPECT_EQ(Played("boom1") + Played("boom2"), 30u);
  // With one sound there is nothing to choose from: silent, still harmful.
  engine::GameObject& quiet = ExplosionTemplate(1);
  SpawnEffect(quiet.handle(), {1.5f, 1, 0}, {1, 0, 0, 0});
  const float before = pc->hitpoints;
  eng.Step(dt);
  EXPECT_EQ(Played("boom0"), 0u);
  EXPECT_FLOAT_EQ(before - pc->hitpoints, 150);
}

TEST_F(ExplosivesTest, TwoBarrelsInReachChainAndAFarOneStands) {
  engine::GameObject& boom = ExplosionTemplate();
  boom.GetComponent<explosionForce>()->radius = 0.1f;  // keep the chain to the barrels' own reach
  engine::GameObject& wreck = s.CreateObject("wreck");
  wreck.AddComponent<engine::AudioSource>();
  wreck.SetActive(false);
  // Stands midway between the first two barrels, 5 units from either centre, and so within reach
  // of a barrel's blast.
  engine::GameObject& target = Box("target", {5, 1, 20}, {1, 1, 0.2f});
  target.SetTag("Target");
  auto& mark = target.AddComponent<Target>();
  // The first two are 10 apart and the third is 30 from its nearest neighbour. The chain must
  // cross the first distance but not the second.
  engine::GameObject& a = Barrel({0, 0.6f, 20}, boom, wreck);
  engine::GameObject& b = Barrel({10, 0.6f, 20}, boom, wreck);
  engine::GameObject& far = Barrel({-30, 0.6f, 20}, boom, wreck);
  // The references dangle once a barrel is destroyed, whereas a handle then yields null, which the
  // loop uses to note the time.
  const engine::GameObjectHandle ha = a.handle(), hb = b.handle(), hfar = far.handle();
  eng.Step(dt);
  a.GetComponent<ExplosiveBarrelScript>()->explode = true;
  float t = 0, aGone = -1, bGone = -1;
  for (int i = 0; i < static_cast<int>(1.0f / dt); ++i) {
    eng.Step(dt);
    t += dt;
    if (aGone < 0 && !ha.Get()) aGone = t;
    if (bGone < 0 && !hb.Get()) bGone = t;
  }
  ASSERT_GE(aGone, 0);
  ASSERT_GE(bGone, 0);
  // Allows a fuse of up to 0.25 s, with two frames of slack because a change shows only at a whole
  // step.
  EXPECT_LE(aGone, 0.25f + 2 * dt);
  // The second barrel burns its own fuse after the first has gone.
  EXPECT_GE(bGone - aGone, 0.05f - dt);
  EXPECT_LE(bGone - aGone, 0.25f + 2 * dt);
  EXPECT_TRUE(hfar.Get());
  EXPECT_TRUE(mark.hit);
  EXPECT_EQ(Count("wreck(Clone)"), 2);
  EXPECT_EQ(Count("explosion(Clone)"), 2);
}

TEST_F(ExplosivesTest, ThrowingTheLastGrenadeLaunchesItASecondLaterAndItGoesOff) {
  engine::GameObject& boom = ExplosionTemplate();
  engine::GameObject& nade = s.CreateObject("grenade");
  nade.AddComponent<engine::SphereCollider>().radius = 0.05f;
  nade.AddComponent<engine::Rigidbody>().mass = 0.4f;
  auto& g = nade.AddComponent<grenade>();
  g.fuse = 2;
  g.explosion = boom.handle();
  nade.SetActive(false);
  player->SetName("playerController");
  engine::GameObject* hand = nullptr;
  {
    auto scope = s.DeferLifecycle();
    hand = &s.CreateObject("thrower");
    hand->SetParent(player, false);
    hand->transform().SetLocalPosition({0, 1.6f, 0.5f});
    auto& clip = hand->AddComponent<engine::Animation>();
    // Longer than the second that passes before the launch, so the grenade leaves while the clip
    // is still running.
    clip.SetDefaultClip(Anim("throwAnim", 1.2f));
    clip.playAutomatically = false;
    hand->AddComponent<engine::AudioSource>().playOnAwake = false;
    auto& th = hand->AddComponent<thrower>();
    th.projectile = nade.handle();
    th.throwSound = Sound("throw");
    th.myAudioSource = hand->GetComponent<engine::AudioSource>();
    hand->SetActive(false);
  }
  Kar98& k = Make<Kar98>(0);
  k.grenadethrower = hand->handle();
  Ready();
  inv->grenade = 1;
  eng.input().PressButton("ThrowGrenade");
  eng.Step(dt);
  eng.input().ReleaseButton("ThrowGrenade");
  // The count drops and the sound plays at the press; the grenade itself appears about a second
  // later.
  EXPECT_EQ(inv->grenade, 0);
  EXPECT_EQ(Played("throw"), 1u);
  float t = 0;
  ASSERT_TRUE(Until(
      [&] {
        t += dt;
        return s.Find("grenade(Clone)") != nullptr;
      },
      2));
  EXPECT_NEAR(t, 1.0f, 2 * dt);
  Frames(3);
  engine::GameObject* thrown = s.Find("grenade(Clone)");
  ASSERT_NE(thrown, nullptr);
  // The hand is at z = 0.5, so a larger z means the grenade has moved away from it.
  EXPECT_GT(thrown->transform().position().z, 0.5f);  // on its way forwards
  // No grenade left: a press is refused by the weapon.
  Frames(static_cast<int>(1.0f / dt));
  // About two seconds have passed since the throw, so the 1.2 s clip is over and the hand is put
  // away. With the count at 0 it must stay inactive, and the throw sound must not play again.
  eng.input().PressButton("ThrowGrenade");
  Frames(5);
  eng.input().ReleaseButton("ThrowGrenade");
  EXPECT_FALSE(hand->activeSelf());
  EXPECT_EQ(Played("throw"), 1u);
  // A little under a second of the 2 s fuse is left here, well inside the limit.
  ASSERT_TRUE(Until([&] { return s.Find("explosion(Clone)") != nullptr; }, 2));
  EXPECT_EQ(s.Find("grenade(Clone)"), nullptr);
}

TEST_F(ExplosivesTest, ARocketFliesUntilItHitsAndExplodesThere) {
  engine::GameObject& boom = ExplosionTemplate();
  Box("Wall", {0, 1, 30}, {10, 4, 1});
  engine::GameObject& r = s.CreateObject("rocket");
  auto& rk = r.AddComponent<rocket>();
  rk.explosion = boom.handle();
  r.SetActive(false);
  SpawnEffect(r.handle(), {0, 1, 2}, {1, 0, 0, 0});
  eng.Step(dt);
  ASSERT_NE(s.Find("rocket(Clone)"), nullptr);
  ASSERT_TRUE(Until([&] { return s.Find("explosion(Clone)") != nullptr; }, 2));
  // The wall is 1 deep and centred on z = 30, so its near face is at 29.5. The explosion must
  // stand at that face, not where the rocket's last frame of travel would have ended.
  EXPECT_NEAR(s.Find("explosion(Clone)")->transform().position().z, 29.5f, 0.01f);
  eng.Step(dt);
  EXPECT_EQ(s.Find("rocket(Clone)"), nullptr);
}

class ShovelTest : public FirearmFixture {
 protected:
  shovel* spade = nullptr;
  engine::GameObject* melee = nullptr;

  shovel& MakeShovel() {
    // Nothing starts until the shovel, its sounds and clips and the melee object are wired
    // together.
    auto scope = s.DeferLifecycle();
    engine::GameObject& g = s.CreateObject("shovel");
    g.SetParent(player, false);
    g.AddComponent<engine::Animation>().playAutomatically = false;
    auto& a = g.AddComponent<engine::AudioSource>();
    auto& f = g.AddComponent<engine::AudioSource>();
    a.playOnAwake = f.playOnAwake = false;
    spade = &g.AddComponent<shovel>();
    spade->myAudioSource = &a;
    spade->fireAudioSource = &f;
    spade->fireSounds = {Sound("swing1"), Sound("swing2")};
    spade->fireAnims = {Anim("swingA", 0.6f), Anim("swingB", 0.6f)};
    spade->readyAnim = Anim("readyAnim", 0.4f);
    spade->rayfirer = shooter->gameObject().handle();
    spade->player = player->handle();
    melee = &s.CreateObject("melee");
    melee->SetParent(player, false);
    melee->AddComponent<engine::Animation>().SetDefaultClip(Anim("strike", 0.5f));
    melee->SetActive(false);
    spade->meleeweapon = melee->handle();
    inv->currentweapon = g.handle();
    return *spade;
  }
  // A dummy in front whose "Damage" is counted.
  engine::GameObject& Dummy(float distance) { return Box("dummy", {0, 1.75f, distance + 0.25f}, {1, 1, 0.5f}); }
};

TEST_F(ShovelTest, StrikesReachTheMeleeRaysThreeUnitsNotTheShovelsRange) {
  shovel& sv = MakeShovel();
  Frames(25);
  EXPECT_EQ(inv->StoredAmmo(0), -1);
  EXPECT_EQ(inv->AmmoLabel(), "");
  // The shooter holds the shovel's range of 2, yet the dummy at 2.5 is hit below, so the strike
  // does not go by this value.
  EXPECT_EQ(shooter->range, 2);
  for (const auto& [distance, hits] : {std::pair{2.5f, true}, {3.5f, false}}) {
    SCOPED_TRACE(distance);
    // The box is 0.5 deep and centred 0.25 beyond the distance, so its near face is exactly 2.5 or
    // 3.5 from the ray's origin.
    engine::GameObject& d = Dummy(distance);
    eng.Step(dt);
    Pull();
    Frames(static_cast<int>(0.35f / dt));
    // A miss is recorded as well, so there is one entry on both passes and the hit flag tells them
    // apart.
    ASSERT_EQ(shooter->lastShot().size(), 1u);
    EXPECT_EQ(shooter->lastShot()[0].hit, hits);
    // Left standing, the nearer dummy would stop the ray meant for the one at 3.5.
    engine::Destroy(d);
    ASSERT_TRUE(Until([&] { return !sv.myanimation.Get()->isPlaying(); }, 1));
  }
}

TEST_F(ShovelTest, StrikesWhileRunningButNotWhileRetracted) {
  shovel& sv = MakeShovel();
  Frames(25);
  eng.input().PressButton("Fire2");
  Stick(0, 1);
  ASSERT_TRUE(Until([&] { return pc->running; }, 3));
  // A swing may play either sound, so the sum of both is compared.
  const std::size_t swings = Played("swing1") + Played("swing2");
  Pull();
  EXPECT_EQ(Played("swing1") + Played("swing2"), swings + 1);
  eng.input().ReleaseButton("Fire2");
  Stick(0, 0);
  ASSERT_TRUE(Until([&] { return !sv.myanimation.Get()->isPlaying(); }, 1));
  eng.input().PressButton("Melee");
  eng.Step(dt);
  eng.input().ReleaseButton("Melee");
  ASSERT_TRUE(sv.retract);
  // Neither of these pulls may add a swing while the shovel is retracted; the pull after it comes
  // back must.
  Pull();
  Pull();
  EXPECT_EQ(Played("swing1") + Played("swing2"), swings + 1);
  ASSERT_TRUE(Until([&] { return !sv.retract; }, 1));
  Pull();
  EXPECT_EQ(Played("swing1") + Played("swing2"), swings + 2);
}

TEST_F(ShovelTest, TheMeleeObjectsAttackFiresTheMeleeRayAfterItsDelay) {
  MakeShovel();
  // Added while the melee object is still inactive, so the shooter and the delay are set before a
  // strike wakes it.
  auto& attack = melee->AddComponent<meleeattack>();
  attack.rayfirer = shooter->gameObject().handle();
  attack.fireDelay = 0.2f;
  Dummy(2.5f);
  Frames(25);
  eng.input().PressButton("Melee");
  eng.Step(dt);
  eng.input().ReleaseButton("Melee");
  EXPECT_TRUE(shooter->lastShot().empty());
  float t = 0;
  ASSERT_TRUE(Until(
      [&] {
        t += dt;
        return !shooter->lastShot().empty();
      },
      1));
  EXPECT_NEAR(t, 0.2f, 2 * dt);
  EXPECT_TRUE(shooter->lastShot()[0].hit);
}

}  // namespace
}  // namespace ferrox::combat::testing
