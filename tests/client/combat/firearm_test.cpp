/*
 * Runs the firearms through reloading, firing, running, melee and grenade throwing, and checks
 * their counts, clips, sounds and ejected cases. Small builders pass a callback to the fixture's
 * Make, which adds the parts peculiar to one weapon before it starts. A scene then readies the
 * weapon, often overwrites its ammunition, drives it through the input layer and steps until a
 * flag or count changes. Sounds and cases pile up over a whole scene, so loops compare against a
 * count taken beforehand and drop each weapon before making the next.
 */
#include <gtest/gtest.h>

#include "client/combat/akimboshooter.h"
#include "client/combat/kar98.h"
#include "client/combat/mg42shooter.h"
#include "client/combat/panzershreck.h"
#include "client/combat/springfield.h"
#include "client/combat/trenchgun.h"
#include "firearm_fixture.h"

namespace ferrox::combat::testing {
namespace {

class FirearmTest : public FirearmFixture {
 protected:
  engine::GameObject* rocket = nullptr;

  MG42Shooter& Mg42(int reserve) {
    // Make calls this before the weapon starts, so the second reload clip and the five belt parts
    // are in place when it readies.
    return Make<MG42Shooter>(reserve, [this](MG42Shooter& m, engine::GameObject& g) {
      m.reload2Anim = Anim("reload2Anim", 1);
      for (auto* b : {&m.bullet1, &m.bullet2, &m.bullet3, &m.bullet4, &m.bullet5})
        *b = Part(g, "bullet" + std::to_string(b - &m.bullet1 + 1)).handle();
    });
  }
  // Each pistol gets its own audio source and muzzle. The ports sit 0.3 to either side, so the x
  // of a fallen case tells which pistol ejected it.
  akimboshooter& Pistols(int reserve) {
    return Make<akimboshooter>(reserve, [this](akimboshooter& a, engine::GameObject& g) {
      auto& one = g.AddComponent<engine::AudioSource>();
      auto& two = g.AddComponent<engine::AudioSource>();
      one.playOnAwake = two.playOnAwake = false;
      a.fireAudioSource1 = &one;
      a.fireAudioSource2 = &two;
      a.fireAnim1 = Anim("fireAnim1", 0.2f);
      a.fireAnim2 = Anim("fireAnim2", 0.2f);
      a.muzzleLeft = Part(g, "muzzleLeft", false).handle();
      a.muzzleRight = Part(g, "muzzleRight", false).handle();
      engine::GameObject& p1 = Part(g, "port1");
      p1.transform().SetLocalPosition({-0.3f, 0, 0});
      engine::GameObject& p2 = Part(g, "port2");
      p2.transform().SetLocalPosition({0.3f, 0, 0});
      a.shellPos1 = p1.handle();
      a.shellPos2 = p2.handle();
    });
  }
  panzershreck& Launcher(int reserve) {
    // The template is made on first use and shared by later launchers, so a loop that builds
    // several does not pile up templates.
    if (!rocket) {
      rocket = &s.CreateObject("rocket");
      rocket->SetActive(false);
    }
    return Make<panzershreck>(reserve, [this](panzershreck& p, engine::GameObject& g) {
      p.projectile = rocket->handle();
      p.projectilePos = Part(g, "tube").handle();
    });
  }
  trenchgun& Shotgun(int reserve) {
    return Make<trenchgun>(reserve, [this](trenchgun& t, engine::GameObject& g) {
      t.pumpSound = Sound("pump", 0.3f);
      t.reloadonceSound = Sound("reloadonce");
      t.reloadlast2Sound = Sound("reloadlast2", 0.3f);
      t.toreloadAnim = Anim("toreloadAnim", 0.4f);
      t.reloadonceAnim = Anim("reloadonceAnim", 0.5f);
      t.reloadlastAnim = Anim("reloadlastAnim", 0.4f);
      t.reloadlast2Anim = Anim("reloadlast2Anim", 0.6f);
      t.pumpAnim = Anim("pumpAnim", 0.5f);
      t.handshell = Part(g, "handshell", false).handle();
      // Each shot should therefore leave eight rays in the shooter's record.
      t.projectilecount = 8;
    });
  }
  // Serves both rifles, which name their bolt and reload parts alike; T needs these fields besides
  // those that Make sets.
  template <class T>
  T& Rifle(int reserve) {
    return Make<T>(reserve, [](T& r, engine::GameObject&) {
      r.boltactionAnim = Anim("boltactionAnim", 0.6f);
      r.toReloadAnim = Anim("toReloadAnim", 0.5f);
      r.reloadOnceAnim = Anim("reloadOnceAnim", 0.4f);
      r.reloadLastAnim = Anim("reloadLastAnim", 0.6f);
      r.boltactionSound = Sound("bolt", 0.4f);
      r.toReloadSound = Sound("toReload", 0.3f);
      r.reloadOnceSound = Sound("reloadOnce");
      r.reloadLastSound = Sound("reloadLast", 0.3f);
    });
  }
  /// Each kind of firearm, made fresh.
  std::vector<std::pair<std::string, std::function<firearm&()>>> Kinds(int reserve) {
    // Nothing is built until an entry is called, so a loop can have one weapon in the rig at a
    // time. The reserve is captured by value because the entries outlive this call.
    return {{"Kar98", [=, this]() -> firearm& { return Rifle<Kar98>(reserve); }},
            {"springfield", [=, this]() -> firearm& { return Rifle<springfield>(reserve); }},
            {"trenchgun", [=, this]() -> firearm& { return Shotgun(reserve); }},
            {"MG42Shooter", [=, this]() -> firearm& { return Mg42(reserve); }},
            {"akimboshooter", [=, this]() -> firearm& { return Pistols(reserve); }},
            {"panzershreck", [=, this]() -> firearm& { return Launcher(reserve); }}};
  }
  // The step lets the destruction take effect before another weapon is made. The reference passed
  // in must not be used afterwards.
  void Drop(firearm& w) {
    engine::Destroy(w.gameObject());
    eng.Step(dt);
  }
};

TEST_F(FirearmTest, WholeMagazineReloadsRefillAtTheirSplitAndDiscardWhatWasLeft) {
  struct Kind {
    const char* name;
    std::function<firearm&()> make;
    float first;  // share of the 2 s reload clip before the refill
  };
  // The share times the 2 s clip gives the moment of the refill: 0.7 s for the machine gun, 1 s
  // for the pistols and 0.8 s for the launcher.
  const Kind kinds[] = {{"MG42Shooter", [this]() -> firearm& { return Mg42(0); }, 0.35f},
                        {"akimboshooter", [this]() -> firearm& { return Pistols(0); }, 0.5f},
                        {"panzershreck", [this]() -> firearm& { return Launcher(0); }, 0.4f}};
  struct Case {
    int magazine, reserve, wantMagazine, wantReserve;
  };
  // The old rounds are lost and the new magazine is the smaller of 20 and the reserve: 15 with 3
  // in reserve becomes 3 with 0, and 7 with 200 becomes 20 with 180. No case starts with one to
  // three rounds, where the machine gun would play its short clip.
  const Case cases[] = {{0, 12, 12, 0}, {15, 3, 3, 0}, {7, 200, 20, 180}};
  for (const Kind& k : kinds)
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(k.name) + " " + std::to_string(c.magazine) + "/" + std::to_string(c.reserve));
      firearm& w = k.make();
      Ready();
      w.currentammo = c.magazine;
      w.ammo = c.reserve;
      if (c.magazine > 0) w.reload();  // an empty one starts by itself
      ASSERT_TRUE(Until([&] { return w.isreloading; }, 1));
      EXPECT_FALSE(inv->canswitch);
      float t = 0, refilledAt = -1;
      ASSERT_TRUE(Until(
          [&] {
            t += dt;
            // Notes the first frame in which the count differs. Time runs from the frame in which
            // the reload was seen to begin.
            if (refilledAt < 0 && w.currentammo != c.magazine) refilledAt = t;
            return !w.isreloading;
          },
          5));
      EXPECT_EQ(w.currentammo, c.wantMagazine);
      EXPECT_EQ(w.ammo, c.wantReserve);
      EXPECT_EQ(inv->StoredAmmo(0), c.wantReserve);
      // A refill to the same count could not be seen as a change, so its time is checked only
      // where the two differ.
      if (c.wantMagazine != c.magazine) { EXPECT_NEAR(refilledAt, 2 * k.first, 2 * dt); }
      EXPECT_TRUE(inv->canswitch);
      EXPECT_TRUE(w.canaim);
      Drop(w);
    }
}

TEST_F(FirearmTest, MachineGunTakesTheShortReloadWithOneToThreeLeft) {
  // The limit lies between 4, which still plays the long clip, and 3, which plays the short one.
  for (const auto& [magazine, clip] :
       {std::pair{7, "reloadAnim"}, {4, "reloadAnim"}, {3, "reload2Anim"}, {2, "reload2Anim"}, {1, "reload2Anim"}}) {
    SCOPED_TRACE(magazine);
    MG42Shooter& m = Mg42(200);
    Ready();
    m.currentammo = magazine;
    eng.input().PressButton("Reload");
    eng.Step(dt);
    eng.input().ReleaseButton("Reload");
    EXPECT_TRUE(m.isreloading);
    EXPECT_TRUE(Playing(m, clip));
    Drop(m);
  }
}

TEST_F(FirearmTest, MachineGunBeltShowsTheLastFiveCartridges) {
  // With no reserve, setting the magazine to 0 cannot start a reload that would change the belt.
  MG42Shooter& m = Mg42(0);
  Ready();
  const engine::GameObjectHandle belt[] = {m.bullet1, m.bullet2, m.bullet3, m.bullet4, m.bullet5};
  auto shown = [&] {
    std::string v;
    for (auto h : belt) v += h.Get()->activeSelf() ? '1' : '0';
    return v;
  };
  struct Case {
    int magazine;
    const char* shown;
    int next;  // 1-based; 0: none
  };
  // 4 leaves the belt as 3 left it, so it comes after 3 and after 5.
  const Case cases[] = {{20, "11111", 0}, {4, "11111", 0}, {3, "11110", 4}, {4, "11110", 4},
                        {2, "11100", 3},  {1, "11000", 2}, {0, "00000", 1}, {5, "11111", 0}};
  // The weapon lives on through all cases, so each one starts from the belt the previous one left;
  // their order is part of the check.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.magazine);
    m.currentammo = c.magazine;
    eng.Step(dt);
    EXPECT_EQ(shown(), c.shown);
    // With 3 rounds left, next is 4 and the handle must be that of bullet4. A 0 stands for an
    // empty handle, as after the belt is full again.
    EXPECT_EQ(m.nextbullet, c.next ? belt[c.next - 1] : engine::GameObjectHandle{});
  }
}

TEST_F(FirearmTest, EmptyWeaponsClickOnTheTriggerButtonTheRifleAlsoOnItsAxis) {
  struct Case {
    bool machineGun, axis;
    std::size_t clicks;
  };
  for (const Case& c : {Case{false, true, 1}, Case{false, false, 1}, Case{true, true, 0}, Case{true, false, 1}}) {
    SCOPED_TRACE(std::string(c.machineGun ? "MG42" : "Kar98") + (c.axis ? " axis" : " button"));
    // The cast gives both branches the common type firearm. The reserve is 0, so an empty weapon
    // has nothing to reload and stays empty.
    firearm& w = c.machineGun ? static_cast<firearm&>(Mg42(0)) : Rifle<Kar98>(0);
    Ready();
    w.currentammo = 0;
    // Clicks from earlier cases are still in the count, so the difference is what is checked.
    const std::size_t before = Played("empty");
    if (c.axis)
      eng.input().SetAxis("Fire1", 1);
    else
      eng.input().PressButton("Fire1");
    Frames(5);  // the click is 0.2 s long: one in these frames
    eng.input().SetAxis("Fire1", 0);
    eng.input().ReleaseButton("Fire1");
    EXPECT_EQ(Played("empty") - before, c.clicks);
    EXPECT_FALSE(w.canfire);
    Drop(w);
  }
}

TEST_F(FirearmTest, NoFirearmFiresOrAimsWhileRunning) {
  for (auto& [name, make] : Kinds(200)) {
    SCOPED_TRACE(name);
    firearm& w = make();
    Ready();
    // Held together with the stick pushed forward, this sets the player running.
    eng.input().PressButton("Fire2");
    eng.input().PressButton("Aim");
    Stick(0, 1);
    ASSERT_TRUE(Until([&] { return pc->running; }, 3));
    eng.input().PressButton("Fire1");
    Frames(20);
    EXPECT_EQ(w.currentammo, 20);
    // Both the camera's and the weapon's target field stay at their normal value, which shows that
    // the held aim button had no effect.
    EXPECT_EQ(w.nextField, w.normalFOV);
    EXPECT_EQ(w.weaponnextfield, w.weaponnormalFOV);
    for (const char* b : {"Fire1", "Fire2", "Aim"}) eng.input().ReleaseButton(b);
    Stick(0, 0);
    ASSERT_TRUE(Until([&] { return !pc->running; }, 3));
    // Stopped, the same trigger fires.
    eng.input().PressButton("Fire1");
    ASSERT_TRUE(Until([&] { return w.currentammo < 20; }, 1));
    eng.input().ReleaseButton("Fire1");
    Drop(w);
  }
}

TEST_F(FirearmTest, TrenchgunsLastShellHasNoPumpAndTheEmptyReloadClosesOverIt) {
  // One shell in reserve, so the reload at the end can load just one and its closing comes
  // straight after it.
  trenchgun& t = Shotgun(1);
  Box("Wall", {0, 1.75f, 10}, {4, 4, 1});
  Ready();
  t.currentammo = 2;
  Pull();
  EXPECT_EQ(shooter->lastShot().size(), 8u);  // every ray of the shot
  ASSERT_TRUE(Until([&] { return Played("pump") == 1; }, 1));
  ASSERT_TRUE(Until([&] { return Shells() == 1; }, 1));
  // The second pull has to wait for the pump to finish.
  ASSERT_TRUE(Until([&] { return !Playing(t, "pumpAnim"); }, 1));
  Pull();  // the last shell
  EXPECT_EQ(t.currentammo, 0);
  EXPECT_FALSE(t.isreloading);  // the shot's clip runs first
  float t0 = 0;
  ASSERT_TRUE(Until(
      [&] {
        t0 += dt;
        return t.isreloading;
      },
      1));
  // The reload begins when the 0.3 s fire clip ends.
  EXPECT_NEAR(t0, 0.3f, 2 * dt);
  EXPECT_EQ(Played("pump"), 1u);
  ASSERT_TRUE(Until([&] { return !t.isreloading; }, 5));
  EXPECT_EQ(t.currentammo, 1);
  EXPECT_EQ(t.ammo, 0);
  EXPECT_EQ(Played("reloadonce"), 1u);
  EXPECT_EQ(Played("reloadlast2"), 1u);
  // One case came from the pump after the first shot. The last shot had no pump, so its case comes
  // out here instead, making two.
  EXPECT_EQ(Shells(), 2);  // the closing of a reload from empty ejects one
  EXPECT_FALSE(t.handshell.Get()->activeSelf());
}

TEST_F(FirearmTest, TrenchgunPartReloadLoadsShellByShellAndClosesWithoutACase) {
  trenchgun& t = Shotgun(2);
  Ready();
  t.currentammo = 3;
  eng.input().PressButton("Reload");
  eng.Step(dt);
  eng.input().ReleaseButton("Reload");
  bool handShown = false;
  ASSERT_TRUE(Until(
      [&] {
        // The shell in the hand may show for only part of the reload, so it is sampled in every
        // frame and remembered.
        handShown |= t.handshell.Get()->activeSelf();
        return !t.isreloading;
      },
      5));
  EXPECT_TRUE(handShown);
  EXPECT_EQ(t.currentammo, 5);
  EXPECT_EQ(t.ammo, 0);
  // Two shells in reserve, loaded one by one, take the magazine from 3 to 5, with one sound for
  // each.
  EXPECT_EQ(Played("reloadonce"), 2u);
  EXPECT_EQ(Played("reloadlast2"), 0u);
  EXPECT_EQ(Shells(), 0);
}

TEST_F(FirearmTest, SpringfieldFromEmptyEjectsACaseThenLoadsOneAtATime) {
  struct Case {
    int reserve, wantMagazine, wantReserve;
  };
  // A reserve of 30 fills the magazine to 20 and leaves 10; a reserve of 3 runs out first and
  // leaves the magazine at 3.
  for (const Case& c : {Case{30, 20, 10}, Case{3, 3, 0}}) {
    SCOPED_TRACE(c.reserve);
    springfield& r = Rifle<springfield>(c.reserve);
    Ready();
    r.currentammo = 0;
    const int shells0 = Shells();
    const std::size_t once0 = Played("reloadOnce"), last0 = Played("reloadLast");
    ASSERT_TRUE(Until([&] { return r.isreloading; }, 1));
    ASSERT_TRUE(Until([&] { return Shells() > shells0; }, 0.5f));
    EXPECT_EQ(r.currentammo, 0);  // the case comes before any cartridge
    // Twenty cartridges at 0.4 s each take about 8 s, with the opening and closing clips on top,
    // hence the generous limit.
    ASSERT_TRUE(Until([&] { return !r.isreloading; }, 20));
    EXPECT_EQ(r.currentammo, c.wantMagazine);
    EXPECT_EQ(r.ammo, c.wantReserve);
    // The magazine started at 0, so the number of loading sounds equals the number of cartridges
    // in it.
    EXPECT_EQ(Played("reloadOnce") - once0, static_cast<std::size_t>(c.wantMagazine));
    EXPECT_EQ(Played("reloadLast") - last0, 1u);
    EXPECT_EQ(Shells() - shells0, 1);
    Drop(r);
  }
}

TEST_F(FirearmTest, PistolsFireLeftFirstAndKeepAlternatingAcrossAPutAway) {
  akimboshooter& a = Pistols(200);
  Ready();
  std::vector<std::string> muzzles;
  auto shoot = [&] {
    // The next pistol can fire only when the last clip is over. A failed assertion here leaves
    // just this lambda, so the list of muzzles would come out short.
    ASSERT_TRUE(Until([&] { return !a.myanimation.Get()->isPlaying(); }, 1));
    Pull();
    muzzles.push_back(shooter->muzzle.Get()->name());
  };
  shoot();
  // The left shot's case drops at the first port, after its delay.
  const int shells0 = Shells();
  ASSERT_TRUE(Until([&] { return Shells() > shells0; }, 0.5f));
  for (auto* b : s.FindObjectsOfType<engine::Rigidbody>())
    if (b->gameObject().name() == "shell(Clone)") {
      EXPECT_NEAR(b->gameObject().transform().position().x, -0.3f, 0.05f);
    }
  PutAwayAndBack(a);
  Ready();
  shoot();
  shoot();
  // The third shot follows the second after the weapon was put away once, so the turn must be kept
  // with the weapon and not reset by readying. All shots share one fire sound.
  EXPECT_EQ(muzzles, (std::vector<std::string>{"muzzleLeft", "muzzleRight", "muzzleLeft"}));
  EXPECT_EQ(Played("fire"), 3u);
}

TEST_F(FirearmTest, RocketLauncherSpawnsARocketPerShotAndHasNoReloadButton) {
  panzershreck& p = Launcher(5);
  Ready();
  Pull();
  EXPECT_EQ(p.currentammo, 19);
  engine::GameObject* launched = s.Find("rocket(Clone)");
  ASSERT_NE(launched, nullptr);
  EXPECT_TRUE(launched->activeSelf());
  // The launcher hands its shot to the rocket, so the shooter records no ray.
  EXPECT_TRUE(shooter->lastShot().empty());
  Frames(20);
  // There is room for one round and a reserve of 5, so it is not a lack of ammunition that keeps
  // the reload from starting.
  eng.input().PressButton("Reload");
  Frames(5);
  eng.input().ReleaseButton("Reload");
  EXPECT_FALSE(p.isreloading);
}

TEST_F(FirearmTest, ReadyingRecoversFromAReloadOrAMeleeCutShortByAPutAway) {
  engine::GameObject& melee = s.CreateObject("melee");
  melee.SetParent(player, false);
  melee.AddComponent<engine::Animation>().SetDefaultClip(Anim("strike", 0.5f));
  melee.SetActive(false);
  for (auto& [name, make] : Kinds(100)) {
    SCOPED_TRACE(name);
    firearm& w = make();
    w.meleeweapon = melee.handle();
    Ready();
    w.currentammo = 5;
    // Called directly because the launcher does not answer the reload button. Five rounds are also
    // enough to keep the machine gun off its short reload.
    w.reload();
    ASSERT_TRUE(Until([&] { return w.isreloading; }, 1));
    Frames(5);
    PutAwayAndBack(w);
    EXPECT_TRUE(w.isreloading);  // started over, not stuck
    // Weapons that load singly go from 5 to 20 here, fifteen steps of up to 0.5 s, so the limit
    // has to be far above the 2 s of a whole magazine.
    ASSERT_TRUE(Until([&] { return !w.isreloading; }, 20));
    EXPECT_TRUE(inv->canswitch);
    EXPECT_GT(w.currentammo, 5);
    // The clip that closes the reload may still be running and has to end before the melee.
    ASSERT_TRUE(Until([&] { return !w.myanimation.Get()->isPlaying(); }, 2));
    eng.input().PressButton("Melee");
    ASSERT_TRUE(Until([&] { return w.retract; }, 1));
    eng.input().ReleaseButton("Melee");
    // Cuts the strike short, so nothing is left running to end it. Readying must itself clear the
    // flag and put the melee object away.
    PutAwayAndBack(w);
    EXPECT_FALSE(w.retract);
    EXPECT_FALSE(melee.activeSelf());
    Ready();
    const int before = w.currentammo;
    eng.input().PressButton("Fire1");
    // A drop in the count shows that no flag from the broken-off reload or melee still blocks the
    // trigger.
    ASSERT_TRUE(Until([&] { return w.currentammo < before; }, 1));
    eng.input().ReleaseButton("Fire1");
    Drop(w);
  }
}

// Counts the "melee" messages its object receives.
class MeleeCounter : public engine::Cloneable<MeleeCounter, engine::Behaviour> {
 public:
  int strikes = 0;
  void Awake() override {
    RegisterMessage("melee", [this](const engine::ParamArr&) { ++strikes; });
  }
};

TEST_F(FirearmTest, AMeleeWhileTheMeleeObjectIsActiveIsIgnored) {
  engine::GameObject& melee = s.CreateObject("melee");
  melee.SetParent(player, false);
  melee.AddComponent<engine::Animation>().SetDefaultClip(Anim("strike", 0.5f));
  auto& counter = melee.AddComponent<MeleeCounter>();
  melee.SetActive(false);
  Kar98& k = Rifle<Kar98>(100);
  k.meleeweapon = melee.handle();
  Ready();
  eng.input().PressButton("Melee");
  // Shorter than the 0.5 s strike, so the melee object is still active while the button is held,
  // and a repeated message would show in the counter.
  Frames(static_cast<int>(0.4f / dt));  // held through the strike
  EXPECT_TRUE(melee.activeSelf());
  EXPECT_EQ(counter.strikes, 1);
  EXPECT_TRUE(k.retract);
  // Released before the strike ends, so the held button cannot start another one.
  eng.input().ReleaseButton("Melee");
  ASSERT_TRUE(Until([&] { return !melee.activeSelf(); }, 1));
  EXPECT_FALSE(k.retract);
}

TEST_F(FirearmTest, ThrowsStayASecondApartAcrossAWeaponSwitch) {
  engine::GameObject& hand = s.CreateObject("thrower");
  hand.SetParent(player, false);
  hand.AddComponent<engine::Animation>().SetDefaultClip(Anim("throwAnim", 0.3f));
  hand.SetActive(false);
  Kar98& first = Rifle<Kar98>(100);
  springfield& second = Rifle<springfield>(100);
  for (firearm* w : {static_cast<firearm*>(&first), static_cast<firearm*>(&second)}) {
    w->grenadethrower = hand.handle();
    inv->weapons.push_back(w->gameObject().handle());
  }
  second.readyAnim = Anim("quickReady", 0.1f);  // out and ready well within the second
  second.gameObject().SetActive(false);
  // Make leaves the weapon built last as the current one, so the first rifle has to be put back in
  // the inventory by hand.
  inv->currentweapon = first.gameObject().handle();
  inv->selectedweapon = 0;
  inv->switchtime = 0.1f;
  Ready();
  inv->grenade = 3;
  std::vector<float> throws;
  // Steps frame by frame and records each change of the inventory's last throw time, so the list
  // holds the moment of every throw seen.
  auto watch = [&](float seconds) {
    for (int i = 0; i < static_cast<int>(seconds / dt); ++i) {
      const float before = inv->lastGrenadeThrow;
      eng.Step(dt);
      if (inv->lastGrenadeThrow != before) throws.push_back(inv->lastGrenadeThrow);
    }
  };
  eng.input().PressButton("ThrowGrenade");
  watch(2 * dt);
  eng.input().ReleaseButton("ThrowGrenade");
  ASSERT_EQ(throws.size(), 1u);
  // Outlasts the 0.3 s throw clip. With the 0.3 s after the switch, about 0.65 s have passed when
  // the button is pressed again, still inside the second.
  watch(0.35f);  // the throw is over
  ASSERT_TRUE(inv->SelectWeapon(1));
  watch(0.3f);  // the other rifle is out and ready
  ASSERT_TRUE(second.gameObject().activeSelf());
  eng.input().PressButton("ThrowGrenade");
  // Holds the button past the end of the second, so the throw that was refused at first can
  // happen. There may be a later one too, which is why at least two are asked for.
  watch(1.5f);
  eng.input().ReleaseButton("ThrowGrenade");
  ASSERT_GE(throws.size(), 2u);
  EXPECT_GT(throws[1] - throws[0], 1.0f);  // the interval is the inventory's, not the weapon's
}

}  // namespace
}  // namespace ferrox::combat::testing
