/*
 * Runs a bolt-action rifle through engine frames and checks its ammunition counts, sounds, ejected
 * shells and grenade throws. The fixture builds a rifle with named sounds and animations; the
 * tests press buttons in the engine's input state, step frames and read the rifle, the inventory
 * and the ray shooter back. The rifle fills its magazine when it starts, so a test that needs
 * another count must step once before writing currentammo. One table test at the top checks the
 * refill arithmetic without an engine.
 */
#include "client/combat/kar98.h"

#include <gtest/gtest.h>

#include <set>

#include "client/combat/rayshooter.h"
#include "firearm_fixture.h"

namespace ferrox::combat::testing {
namespace {

class Kar98Test : public FirearmFixture {
 protected:
  // Null until the first Make, which is how the reload test knows whether an earlier rifle has to
  // be destroyed.
  Kar98* rifle = nullptr;
  engine::GameObject* clip = nullptr;

  /// A rifle with a full magazine (its capacity, 20) and `reserve` carried.
  Kar98& Make(int reserve) {
    // The base class must be named here, because this Make hides the template of the same name.
    // The lambda fills in the rifle's parts and clips.
    rifle = &FirearmFixture::Make<Kar98>(reserve, [this](Kar98& k, engine::GameObject& g) {
      clip = &Part(g, "clipShell");
      k.clipShell = clip->handle();
      k.boltactionSound = Sound("bolt", 0.4f);
      k.toReloadSound = Sound("toReload", 0.3f);
      k.reloadOnceSound = Sound("reloadOnce");
      k.reloadLastSound = Sound("reloadLast", 0.3f);
      k.boltactionAnim = Anim("boltactionAnim", 0.6f);
      k.toReloadAnim = Anim("toReloadAnim", 0.5f);
      k.reloadOnceAnim = Anim("reloadOnceAnim", 0.4f);
      k.reloadLastAnim = Anim("reloadLastAnim", 0.6f);
    });
    return *rifle;
  }
};

// Rounds still in the magazine are not added to the refill. With 15 loaded and 3 in reserve the
// result is 3 and 0; with 7 loaded and 200 in reserve it is 20, and the reserve pays the full 20,
// leaving 180.
TEST(RefillMagazine, ClampTestsTheLowBoundFirst) {
  struct Case {
    int clip, old, reserve, magazine, left;
  };
  for (const Case c :
       {Case{20, 0, 12, 12, 0}, Case{20, 15, 3, 3, 0}, Case{20, 7, 200, 20, 180}, Case{20, 0, 200, 20, 180}}) {
    const Refilled r = RefillMagazine(c.clip, c.old, c.reserve);
    EXPECT_EQ(r.magazine, c.magazine) << c.old << "/" << c.reserve;
    EXPECT_EQ(r.reserve, c.left) << c.old << "/" << c.reserve;
  }
}

// From 5 rounds with 100 in reserve, 15 cartridges go in: 14 with the repeated sound and the last
// with its own, leaving 85. From 17 with 2 in reserve, it stops at 19 because the reserve runs
// out. An empty magazine reloads without a button press, by clip, and drops one shell.
TEST_F(Kar98Test, ReloadsOneCartridgeAtATimeOrByClipWhenEmpty) {
  struct Case {
    int magazine, reserve;
    bool press;
    int wantMagazine, wantReserve;
    std::size_t once, last, byClip, shells;
  };
  const Case cases[] = {
      {5, 100, true, 20, 85, 14, 1, 0, 0}, {17, 2, true, 19, 0, 1, 1, 0, 0}, {0, 12, false, 12, 0, 0, 0, 1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.magazine) + "/" + std::to_string(c.reserve));
    // Removes the previous case's rifle, so that one rifle at a time is in the scene.
    if (rifle) engine::Destroy(rifle->gameObject());
    Kar98& k = Make(c.reserve);
    eng.Step(dt);  // started: capacity 20
    k.currentammo = c.magazine;
    // The play and shell counts run on across the cases, so each case compares against its own
    // starting values.
    const std::size_t once0 = Played("reloadOnce"), last0 = Played("reloadLast"), clip0 = Played("reload");
    const int shells0 = Shells();
    if (c.press) eng.input().PressButton("Reload");
    ASSERT_TRUE(Until([&] { return k.isreloading; }, 2));
    eng.input().ReleaseButton("Reload");
    EXPECT_FALSE(inv->canswitch);
    // Collects the distinct reserve values the inventory held during the reload. For 5/100 these
    // run from 100 down to 85, which is 16 values: 14 + 1 cartridges plus the starting one.
    std::set<int> stored;
    float hiddenAt = -1, shownAt = -1, t = 0;
    ASSERT_TRUE(Until(
        [&] {
          t += dt;
          stored.insert(inv->StoredAmmo(0));
          // Notes the first frame in which the clip model is gone and the first one after that in
          // which it is back. Both are frame times, hence the tolerance of two frames below.
          if (!clip->activeSelf() && hiddenAt < 0) hiddenAt = t;
          if (clip->activeSelf() && hiddenAt >= 0 && shownAt < 0) shownAt = t;
          return !k.isreloading;
        },
        20));
    EXPECT_EQ(k.currentammo, c.wantMagazine);
    EXPECT_EQ(k.ammo, c.wantReserve);
    EXPECT_EQ(inv->StoredAmmo(0), c.wantReserve);
    EXPECT_EQ(Played("reloadOnce") - once0, c.once);
    EXPECT_EQ(Played("reloadLast") - last0, c.last);
    EXPECT_EQ(Played("reload") - clip0, c.byClip);
    EXPECT_EQ(Shells() - shells0, static_cast<int>(c.shells));
    EXPECT_TRUE(inv->canswitch);
    EXPECT_TRUE(k.canaim);
    if (c.press) {
      EXPECT_EQ(stored.size(), c.once + c.last + 1u);  // updated after every cartridge (and the start)
    } else {
      // The clip model is away for 0.3 of the 2 s reload clip.
      ASSERT_GE(shownAt, 0);
      EXPECT_NEAR(shownAt - hiddenAt, 0.6f, 2 * dt);
    }
  }
}

TEST_F(Kar98Test, FireCastsThroughTheRayShooterThenWorksTheBolt) {
  // Centred at z = 10 and 1 deep, the wall has its near face at 9.5, well inside the range of 100.
  Box("Wall", {0, 1.75f, 10}, {4, 4, 1});
  Kar98& k = Make(200);
  Frames(40);  // past the ready animation
  eng.input().PressButton("Fire1");
  eng.Step(dt);
  // Released after a single step, so the shot and bolt counts below belong to one trigger pull.
  eng.input().ReleaseButton("Fire1");
  EXPECT_EQ(k.currentammo, 19);
  ASSERT_EQ(shooter->lastShot().size(), 1u);
  EXPECT_TRUE(shooter->lastShot()[0].hit);
  EXPECT_EQ(shooter->damage, 50);
  EXPECT_EQ(shooter->range, 100);
  EXPECT_EQ(Played("fire"), 1u);
  Frames(25);
  EXPECT_EQ(Played("bolt"), 1u);
  EXPECT_EQ(Shells(), 1);
  // Held trigger: one shot per fire-and-bolt cycle, never while it runs.
  eng.input().PressButton("Fire1");
  Frames(10);
  EXPECT_EQ(k.currentammo, 19);  // the bolt is still being worked
  ASSERT_TRUE(Until([&] { return k.currentammo == 18; }, 2));
  // The trigger is still down, so a further round leaving within these frames would mean the
  // second bolt cycle was skipped.
  Frames(5);
  EXPECT_EQ(k.currentammo, 18);
  eng.input().ReleaseButton("Fire1");
}

// With no reserve the empty magazine does not start a reload, unlike the 0/12 case above. The
// trigger is held for five frames but clicks once, and canreload is checked after the release has
// been stepped.
TEST_F(Kar98Test, EmptyWithNoReserveClicksAndCannotFire) {
  Kar98& k = Make(0);
  Frames(40);
  k.currentammo = 0;
  eng.input().PressButton("Fire1");
  Frames(5);
  EXPECT_FALSE(k.canfire);
  EXPECT_FALSE(k.isreloading);
  EXPECT_EQ(Played("empty"), 1u);
  EXPECT_EQ(Played("fire"), 0u);
  eng.input().ReleaseButton("Fire1");
  eng.Step(dt);
  EXPECT_TRUE(k.canreload);
}

TEST_F(Kar98Test, AReloadCutShortByAPutAwayStartsAfreshWhenReadied) {
  Kar98& k = Make(100);
  eng.Step(dt);
  k.currentammo = 5;
  eng.input().PressButton("Reload");
  ASSERT_TRUE(Until([&] { return k.isreloading; }, 2));
  eng.input().ReleaseButton("Reload");
  Frames(50);  // a few cartridges in
  const int loaded = k.currentammo;
  ASSERT_GT(loaded, 5);
  // Deactivating the object leaves the reload unfinished, so readying the rifle has to begin a new
  // one. The rounds already loaded stay paid for: 5 + 100 at the start equals 20 + 85 at the end.
  k.gameObject().SetActive(false);  // put away mid-reload: its routines die
  eng.Step(dt);
  k.gameObject().SetActive(true);
  k.gameObject().BroadcastMessage("doNormal");
  EXPECT_TRUE(k.isreloading);  // started over, not stuck
  ASSERT_TRUE(Until([&] { return !k.isreloading; }, 20));
  EXPECT_EQ(k.currentammo, 20);
  EXPECT_EQ(k.ammo, 85);
  EXPECT_TRUE(inv->canswitch);
  // A shot proves that the rifle is usable again, not merely full.
  eng.input().PressButton("Fire1");
  ASSERT_TRUE(Until([&] { return k.currentammo == 19; }, 2));
  eng.input().ReleaseButton("Fire1");
}

TEST_F(Kar98Test, ThrowsWaitASecondFromTheInventorysLastThrowAndHoldTheRifleAway) {
  engine::GameObject& thrower = s.CreateObject("thrower");
  thrower.SetParent(player, false);
  thrower.AddComponent<engine::Animation>().SetDefaultClip(Anim("throwAnim", 0.3f));
  // Starts inactive, because its active state is what the test reads as a throw in progress.
  thrower.SetActive(false);
  Kar98& k = Make(200);
  k.grenadethrower = thrower.handle();
  Frames(40);
  inv->grenade = 0;
  eng.input().PressButton("ThrowGrenade");
  Frames(5);
  EXPECT_FALSE(thrower.activeSelf());  // none left
  // The button is still held from the empty-handed check, so throws begin without a new press.
  inv->grenade = 2;
  std::vector<float> throws;
  bool retractedWhileOut = true;
  for (int i = 0; i < static_cast<int>(2.5f / dt); ++i) {
    const float before = inv->lastGrenadeThrow;
    eng.Step(dt);
    // A changed time stamp marks a throw. The window of 2.5 s leaves room for two throws that are
    // just over a second apart.
    if (inv->lastGrenadeThrow != before) throws.push_back(inv->lastGrenadeThrow);
    if (thrower.activeSelf()) retractedWhileOut &= k.retract && !k.canfire;
  }
  eng.input().ReleaseButton("ThrowGrenade");
  // Needed before the loop, which would compare nothing if there were fewer than two throws.
  ASSERT_GE(throws.size(), 2u);
  for (std::size_t i = 1; i < throws.size(); ++i) EXPECT_GT(throws[i] - throws[i - 1], 1.0f);
  EXPECT_TRUE(retractedWhileOut);
  Frames(20);
  EXPECT_FALSE(thrower.activeSelf());
  EXPECT_FALSE(k.retract);
}

}  // namespace
}  // namespace ferrox::combat::testing
