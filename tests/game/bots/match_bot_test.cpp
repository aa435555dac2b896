// The fight brain: its reaction time, aim error that shrinks while tracking,
// weapons by range and reloads when safe; and duels of two brains over many
// short simulated rounds (bounded, seeded), where equal levels win about
// equally and a harder level wins most.
#include "game/bots/match_bot.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace ferrox::game {
namespace {

using engine::Vec3;
using W = WeaponKind;

// Senses of a bot at the origin that already looks straight at the enemy, which it sees as id 7,
// so a test starts without any turn to make. The magazine can be set to 1 or 0 for the reload
// cases; the reserve of 20 is enough that ammunition is no goal of its own.
BotSenses Facing(Vec3 enemy, int magazine = 5) {
  BotSenses s;
  s.eyes = {0, 1.6f, 0};
  const engine::Vec2 a = AnglesTo(s.eyes, enemy);
  s.yawDeg = a.x;
  s.pitchDeg = a.y;
  s.visible = {{7, enemy}};
  s.carried = {W::Rifle, W::Pistols, W::Shovel};
  s.held = W::Rifle;
  s.magazine = magazine;
  s.magazineSize = 5;
  s.reserve = 20;
  return s;
}

TEST(MatchBotBrain, FiresOnlyAfterItsReactionTime) {
  for (BotLevel level : {BotLevel::Easy, BotLevel::Normal, BotLevel::Hard}) {
    MatchBotBrain b(level, 1);
    BotSenses s = Facing({0, 1.4f, 40});
    const float reaction = BotTuning::For(level).reactionSeconds;
    float t = 0, firstShot = -1;
    // At most 300 frames of 1/60 s, so 5 s, and the loop ends with the first shot. Time is added
    // before the trigger is looked at, so the frame that fires is counted in full.
    for (int i = 0; i < 300 && firstShot < 0; ++i) {
      const TouchIntent in = b.Think(s, 1.0f / 60);
      t += 1.0f / 60;
      // Think only returns the drag. Unless it is added to the senses, the brain would see the
      // same angles each frame and never come onto its target.
      s.yawDeg += in.turnDeg;  // the look drag is applied
      s.pitchDeg += in.pitchDeg;
      if (in.fire) firstShot = t;
    }
    // The small allowance takes up the rounding of summing 1/60 many times. Without a shot
    // firstShot stays at -1, which the second check reports in plain words.
    EXPECT_GE(firstShot, reaction - 1e-3f) << BotLevelName(level);
    EXPECT_GT(firstShot, 0) << BotLevelName(level) << " never fired";
  }
}

TEST(MatchBotBrain, AimErrorShrinksWhileTrackingAndStartsAgainOnANewTarget) {
  MatchBotBrain b(BotLevel::Normal, 3);
  BotSenses s = Facing({0, 1.4f, 30});
  b.Think(s, 0.01f);
  const float first = b.aimError();
  EXPECT_GT(first, 0);
  // Two seconds on the same enemy id. The error is read from the brain itself, so the senses need
  // not follow its drag here.
  for (int i = 0; i < 120; ++i) b.Think(s, 1.0f / 60);
  // A new id, about 9.5 degrees to the side (5 m across at 30 m). The one short frame after it
  // leaves the fresh error hardly any time to shrink before it is compared with half the starting
  // error.
  s.visible = {{8, Vec3(5, 1.4f, 30)}};
  b.Think(s, 0.01f);
  EXPECT_EQ(b.target(), std::optional<int>(8));
  EXPECT_GT(b.aimError(), 0.5f * BotTuning::For(BotLevel::Normal).startErrorDeg) << "a new target: a fresh error";
}

TEST(MatchBotBrain, WeaponsByRange) {
  const std::vector<W> all = {W::Rifle, W::MachineGun, W::Shotgun, W::Pistols, W::Shovel};
  struct Case {
    float distance;
    std::vector<W> carried;
    W want;
  };
  // The last three rows take the favourite away: without a shotgun 6 m falls to the pistols,
  // without a machine gun 20 m falls to the rifle, and a lone rifle is kept even at arm's length.
  const Case cases[] = {
      {60, all, W::Rifle},
      {20, all, W::MachineGun},
      {6, all, W::Shotgun},
      {1.2f, all, W::Shovel},
      {6, {W::Rifle, W::Pistols}, W::Pistols},
      {20, {W::Rifle, W::Pistols}, W::Rifle},
      {1.2f, {W::Rifle}, W::Rifle},
  };
  for (const auto& c : cases) EXPECT_EQ(ChooseWeapon(c.distance, c.carried), c.want) << c.distance << " m";

  // Holding the rifle with an enemy close: it taps SwitchWeapon, once until the rig has had time.
  MatchBotBrain b(BotLevel::Normal, 5);
  BotSenses s = Facing({0, 1.4f, 5});
  EXPECT_TRUE(b.Think(s, 1.0f / 60).switchWeapon);
  // The senses still say rifle, as they would while the rig is changing. A brain that tapped again
  // on seeing that would step past the weapon it wants, since a tap moves on to the next one, as
  // KitDuel plays it.
  EXPECT_FALSE(b.Think(s, 1.0f / 60).switchWeapon);
}

TEST(MatchBotBrain, ReloadsWhenSafeOrEmptyButNotMidFightWithRoundsLeft) {
  MatchBotBrain b(BotLevel::Normal, 9);
  BotSenses s = Facing({0, 1.4f, 30}, 1);
  EXPECT_FALSE(b.Think(s, 0.1f).reload) << "one round left, enemy in sight";
  s.visible.clear();
  bool reloaded = false;
  // One second out of sight in steps of 0.1 s. The loop after it allows six more, so the wait for
  // safety must end somewhere between one and seven seconds.
  for (int i = 0; i < 10; ++i) reloaded = reloaded || b.Think(s, 0.1f).reload;
  EXPECT_FALSE(reloaded) << "the enemy was seen a moment ago";
  for (int i = 0; i < 60 && !reloaded; ++i) reloaded = b.Think(s, 0.1f).reload;
  EXPECT_TRUE(reloaded) << "safe for a while";
  // Fresh senses bring the enemy back into sight, so only the empty magazine can be the reason to
  // reload.
  s = Facing({0, 1.4f, 30}, 0);
  EXPECT_TRUE(b.Think(s, 0.1f).reload) << "empty: reload even in a fight";
}

TEST(MatchBotBrain, AShotHeardTurnsItThereThenItWalksThereToLook) {
  MatchBotBrain b(BotLevel::Normal, 4);
  BotSenses s;
  s.eyes = {0, 1.6f, 0};
  s.carried = {W::Rifle};
  s.magazine = s.magazineSize = 5;
  s.reserve = 20;
  // At yaw 0 the bot looks along +z, so a sound at z -30 needs a half turn.
  s.heard = Vec3(0, 1.6f, -30);  // right behind
  const float dt = 1.0f / 60;
  TouchIntent in = b.Think(s, dt);
  EXPECT_NE(in.turnDeg, 0) << "turns towards the sound";
  EXPECT_EQ(in.stick, engine::Vec2(0, 0)) << "looks before it walks";
  // A sound is sensed for one frame only. For the 60 frames that follow, the brain has to work
  // from its own memory of the place.
  s.heard.reset();
  for (int i = 0; i < 60; ++i) {
    in = b.Think(s, dt);
    s.yawDeg += in.turnDeg;
  }
  // The remainder folds the yaw into -180 to 180, and the absolute value accepts a turn by either
  // side: -179 and 181 both come out as 179.
  EXPECT_NEAR(std::abs(std::remainder(s.yawDeg, 360.0f)), 180, 3) << "faces the sound";
  EXPECT_EQ(in.goal, BotGoal::Sound);
  ASSERT_TRUE(in.goalPoint);
  EXPECT_FLOAT_EQ(in.goalPoint->z, -30);
  // 1.5 m short of the sound counts as arrived, and the goal drops back to the objective.
  s.eyes = {0, 1.6f, -28.5f};  // got there: nothing to look at
  EXPECT_EQ(b.Think(s, dt).goal, BotGoal::Objective);
}

TEST(MatchBotBrain, GoalsByWhatItKnows) {
  struct Case {
    const char* what;
    bool enemy;
    int reserve;
    float health;
    bool ammoOffered, coverOffered;
    BotGoal want;
    bool wantCover;
  };
  // Each row changes one or two facts from a calm, healthy bot. A reserve of 2 is low and 20 is
  // not; health 0.2 is hurt. A visible enemy outranks the ammunition, and being hurt matters only
  // while there is an enemy. When no cover is offered, wantCover is still raised, which tells the
  // caller to look for some while the bot keeps to LastSeen.
  const Case cases[] = {
      {"nothing to do", false, 20, 1, true, true, BotGoal::Objective, false},
      {"low on rounds", false, 2, 1, true, false, BotGoal::Ammo, false},
      {"low, no pick-up left", false, 2, 1, false, false, BotGoal::Objective, false},
      {"low but in a fight", true, 2, 1, true, false, BotGoal::LastSeen, false},
      {"hurt in a fight", true, 20, 0.2f, true, true, BotGoal::Cover, true},
      {"hurt, no cover known yet", true, 20, 0.2f, true, false, BotGoal::LastSeen, true},
      {"hurt, nobody about", false, 20, 0.2f, true, true, BotGoal::Objective, false},
  };
  for (const Case& c : cases) {
    MatchBotBrain b(BotLevel::Normal, 6);
    BotSenses s = Facing({0, 1.4f, 30});
    if (!c.enemy) s.visible.clear();
    s.reserve = c.reserve;
    s.health = c.health;
    if (c.ammoOffered) s.ammo = Vec3(10, 0.4f, -5);
    if (c.coverOffered) s.cover = Vec3(-3, 0, 1);
    TouchIntent in;
    // Three frames, 0.15 s in all; only the last answer is judged.
    for (int i = 0; i < 3; ++i) in = b.Think(s, 0.05f);
    EXPECT_EQ(in.goal, c.want) << c.what << ": " << BotGoalName(in.goal);
    EXPECT_EQ(in.wantCover, c.wantCover) << c.what;
    if (c.want == BotGoal::Ammo) { EXPECT_EQ(in.goalPoint, s.ammo) << c.what; }
    if (c.want == BotGoal::Cover) { EXPECT_EQ(in.goalPoint, s.cover) << c.what; }
  }
}

TEST(MatchBotBrain, ABarrelBesideAnEnemyIsShotInsteadOfTheEnemy) {
  const std::vector<SeenEnemy> enemy = {{7, Vec3(0, 1.4f, 30)}};
  const Vec3 eyes(0, 1.6f, 0);
  struct Case {
    Vec3 barrel;
    bool shoot;
  } cases[] = {
      {{2, 0.45f, 31}, true},    // beside the enemy
      {{12, 0.45f, 30}, false},  // too far from it
      {{1, 0.45f, 3}, false},    // the blast would reach the bot
  };
  for (const auto& c : cases)
    EXPECT_EQ(BarrelToShoot(eyes, {c.barrel}, enemy).has_value(), c.shoot) << c.barrel.x << "," << c.barrel.z;
  // The answer is an index into the list passed in, not a position: the first barrel is 12 m from
  // the enemy, the second about 1.7 m, so 1 is wanted.
  EXPECT_EQ(BarrelToShoot(eyes, {{12, 0.45f, 30}, {1, 0.45f, 29}}, enemy), std::optional<std::size_t>(1));

  MatchBotBrain b(BotLevel::Hard, 2);
  BotSenses s = Facing(enemy[0].position);
  s.barrels = {{2, 0.45f, 31}};
  bool fired = false;
  // Up to two seconds to turn and fire; from the very first frame the brain must say that it aims
  // at the barrel.
  for (int i = 0; i < 120 && !fired; ++i) {
    const TouchIntent in = b.Think(s, 1.0f / 60);
    s.yawDeg += in.turnDeg;
    s.pitchDeg += in.pitchDeg;
    EXPECT_TRUE(in.atBarrel);
    fired = in.fire;
  }
  ASSERT_TRUE(fired);
  const engine::Vec2 toBarrel = AnglesTo(s.eyes, s.barrels[0]);
  // The barrel lies about 3.7 degrees to the side of the enemy (2 m across at 31 m), so a shot
  // aimed at the enemy's middle would fall outside the 3.5 degrees. The pitches differ by less
  // than 2 degrees, so it is the yaw that tells the two apart.
  EXPECT_NEAR(s.yawDeg, toBarrel.x, 3.5f) << "aimed at the barrel";
  EXPECT_NEAR(s.pitchDeg, toBarrel.y, 3.5f);
  // A barrel that does not go off: back to the enemy after a few seconds.
  bool backOnEnemy = false;
  // The barrel stays in the senses although it was fired at, so the brain itself has to give up on
  // it within these 240 frames.
  for (int i = 0; i < 60 * 4 && !backOnEnemy; ++i) backOnEnemy = !b.Think(s, 1.0f / 60).atBarrel;
  EXPECT_TRUE(backOnEnemy);
}

TEST(MatchBotBrain, ARocketAtAGroupOnlyWhenCarriedAndNotTooClose) {
  const std::vector<W> withRocket = {W::Rifle, W::MachineGun, W::Rocket};
  EXPECT_EQ(ChooseWeapon(20, withRocket, true), W::Rocket);
  EXPECT_EQ(ChooseWeapon(20, withRocket, false), W::MachineGun) << "one enemy";
  EXPECT_EQ(ChooseWeapon(6, withRocket, true), W::MachineGun) << "the blast would reach the bot";
  EXPECT_EQ(ChooseWeapon(20, {W::Rifle, W::MachineGun}, true), W::MachineGun) << "no rocket carried";

  MatchBotBrain b(BotLevel::Normal, 8);
  BotSenses s = Facing({0, 1.4f, 25});
  s.carried = withRocket;
  // About 2.2 m from the first enemy, which makes the two a group.
  s.visible.push_back({9, Vec3(2, 1.4f, 26)});
  EXPECT_TRUE(b.Think(s, 1.0f / 60).switchWeapon) << "the rifle in hand: to the rocket";
}

TEST(MatchBotBrain, AFreshContactIsCalledOutOnce) {
  MatchBotBrain b(BotLevel::Normal, 10);
  BotSenses s = Facing({0, 1.4f, 30});
  EXPECT_TRUE(b.Think(s, 0.1f).callOut);
  EXPECT_FALSE(b.Think(s, 0.1f).callOut) << "the same enemy";
  BotSenses gone = s;
  gone.visible.clear();
  // One second without the enemy is too short to make it news again; the 60 frames further down
  // add up to six.
  for (int i = 0; i < 10; ++i) b.Think(gone, 0.1f);
  EXPECT_FALSE(b.Think(s, 0.1f).callOut) << "seen a second ago: no news";
  for (int i = 0; i < 60; ++i) b.Think(gone, 0.1f);
  EXPECT_TRUE(b.Think(s, 0.1f).callOut) << "after six quiet seconds";
}

TEST(MatchBotBrain, AGrenadeWhereAnEnemyWentBehindCover) {
  struct Case {
    float distance;
    int grenades;
    bool thrown;
  } cases[] = {{15, 3, true}, {4, 3, false}, {40, 3, false}, {15, 0, false}};
  for (const Case& c : cases) {
    MatchBotBrain b(BotLevel::Normal, 12);
    BotSenses s = Facing({0, 1.4f, c.distance});
    s.grenades = c.grenades;
    // One second in plain sight, which gives the brain a last known place to throw at.
    for (int i = 0; i < 30; ++i) b.Think(s, 1.0f / 30);
    s.visible.clear();  // gone behind the wall
    int throws = 0;
    // The full three seconds are played even after a throw, so a second grenade would raise the
    // count to 2 and fail.
    for (int i = 0; i < 30 * 3; ++i) {
      const TouchIntent in = b.Think(s, 1.0f / 30);
      s.yawDeg += in.turnDeg;
      s.pitchDeg += in.pitchDeg;
      throws += in.grenade;
    }
    EXPECT_EQ(throws, c.thrown ? 1 : 0) << c.distance << " m, " << c.grenades << " grenades";
    // A smaller pitch looks higher: the enemy's chest is 0.2 m below the eyes, and its pitch at 15
    // m is about 0.8 degrees downwards.
    if (c.thrown) { EXPECT_LT(s.pitchDeg, AnglesTo(s.eyes, {0, 1.4f, c.distance}).y) << "lobbed: aimed above it"; }
  }
}

// Two brains face off on open ground; each applies its own look drag and
// trigger; a shot hits when the crosshair is within the target's width.
struct Fighter {
  MatchBotBrain brain;
  Vec3 eyes;
  float yaw = 0, pitch = 0;
  // Hits are those taken, not scored: the other fighter's trigger adds to them.
  int hits = 0, magazine = 5, reserve = 30;
  // Seconds left to run. The cooldown may sink below zero, which simply means ready.
  float cooldown = 0, reloading = 0;
};

// 1: the first wins, 2: the second, 0: neither within the time.
int Duel(BotLevel a, BotLevel b, std::mt19937& rng) {
  // Distance, brain seeds, sideways offset and first facing are all drawn from the one generator,
  // in this order. Adding or moving a draw changes every round that follows, and with it the
  // tallies the tests judge.
  std::uniform_real_distribution<float> u(0, 1);
  const float distance = 12 + 30 * u(rng);
  Fighter f[2] = {{MatchBotBrain(a, rng()), Vec3(0, 1.6f, 0)},
                  {MatchBotBrain(b, rng()), Vec3(-8 + 16 * u(rng), 1.6f, distance)}};
  for (int i = 0; i < 2; ++i) {
    const engine::Vec2 at = AnglesTo(f[i].eyes, f[1 - i].eyes);
    // Each starts up to 30 degrees off the other, to either side.
    f[i].yaw = at.x + (u(rng) - 0.5f) * 60;
    f[i].pitch = 0;
  }
  const float dt = 1.0f / 30;
  for (int frame = 0; frame < 30 * 30; ++frame) {
    TouchIntent in[2];
    // Both think before either acts, so both judge the same moment and the first in the array
    // gains nothing by its place.
    for (int i = 0; i < 2; ++i) {
      BotSenses s;
      s.eyes = f[i].eyes;
      s.yawDeg = f[i].yaw;
      s.pitchDeg = f[i].pitch;
      const Vec3 chest = f[1 - i].eyes - Vec3(0, 0.3f, 0);
      // Wrapped to -180 to 180, so that a target at 170 seen from yaw -170 is 20 degrees off and
      // not 340.
      const float off = std::remainder(AnglesTo(s.eyes, chest).x - f[i].yaw, 360.0f);
      if (std::abs(off) < BotTuning::For(f[i].brain.level()).fieldOfViewDeg / 2) s.visible = {{1 - i, chest}};
      s.carried = {W::Rifle};
      s.magazine = f[i].magazine;
      s.magazineSize = 5;
      s.reserve = f[i].reserve;
      s.reloading = f[i].reloading > 0;
      in[i] = f[i].brain.Think(s, dt);
    }
    for (int i = 0; i < 2; ++i) {
      Fighter& me = f[i];
      me.yaw += in[i].turnDeg;
      me.pitch += in[i].pitchDeg;
      me.cooldown -= dt;
      // The timer is counted down inside the condition, so the refill runs once, on the frame that
      // reaches zero. It takes no more than the reserve holds: with 2 in the magazine and 1 in
      // reserve it ends at 3.
      if (me.reloading > 0 && (me.reloading -= dt) <= 0) {
        const int take = std::min(5 - me.magazine, me.reserve);
        me.magazine += take;
        me.reserve -= take;
      }
      if (in[i].reload && me.reloading <= 0 && me.reserve > 0) me.reloading = 2;
      // The drag of this frame is already applied, so the shot leaves along the new angles.
      if (in[i].fire && me.reloading <= 0 && me.magazine > 0 && me.cooldown <= 0) {
        --me.magazine;
        me.cooldown = 0.8f;
        const Vec3 chest = f[1 - i].eyes - Vec3(0, 0.3f, 0);
        const engine::Vec2 want = AnglesTo(me.eyes, chest);
        const float miss = std::hypot(std::remainder(want.x - me.yaw, 360.0f), want.y - me.pitch);
        // The target's 0.3 m half width as an angle: about 1.4 degrees at 12 m, but only 0.4 at 42
        // m, so far duels need a steadier aim.
        const float halfWidth = std::atan(0.3f / glm::length(chest - me.eyes)) * 180 / 3.14159265f;
        if (miss < halfWidth) ++f[1 - i].hits;
      }
    }
    const bool aDown = f[0].hits >= 2, bDown = f[1].hits >= 2;
    // Checked after both have acted, so both can fall in one frame. That gives 3, a draw.
    if (aDown || bDown) return aDown && bDown ? 3 : (bDown ? 1 : 2);
  }
  return 0;
}

struct Tally {
  // Draws are counted in none as well as in both, so first, second and none add up to the number
  // of rounds.
  int first = 0, second = 0, none = 0, both = 0;
};

Tally Rounds(BotLevel a, BotLevel b, int n, std::uint32_t seed) {
  // Seeded once for all rounds: they differ from each other, yet the same seed gives the same
  // tally again.
  std::mt19937 rng(seed);
  Tally t;
  for (int i = 0; i < n; ++i) {
    const int w = Duel(a, b, rng);
    (w == 1 ? t.first : w == 2 ? t.second : t.none)++;
    if (w == 3) ++t.both;
  }
  return t;
}

TEST(MatchBotDuels, EqualLevelsWinAboutEquallyOften) {
  for (BotLevel level : {BotLevel::Easy, BotLevel::Normal, BotLevel::Hard}) {
    const Tally t = Rounds(level, level, 300, 11);
    const int decided = t.first + t.second;
    // Enough decided rounds are needed for the share to mean something. For an even chance over
    // 200 rounds its standard deviation is about 0.035, so the band of 0.12 to either side is more
    // than three of them.
    EXPECT_GT(decided, 200) << BotLevelName(level) << ": the bots fight (" << t.none << " undecided, " << t.both
                            << " both down)";
    const double share = double(t.first) / std::max(decided, 1);
    RecordProperty(std::string("wins_") + BotLevelName(level),
                   std::to_string(t.first) + ":" + std::to_string(t.second));
    EXPECT_GT(share, 0.38) << BotLevelName(level) << " " << t.first << ":" << t.second;
    EXPECT_LT(share, 0.62) << BotLevelName(level) << " " << t.first << ":" << t.second;
  }
}

// The whole kit: a rifle, a machine gun and a shovel with their own rates and
// ranges, wounds that send the hurt one to cover (it fights on from there),
// each shot heard by the other, and a start facing anywhere, 4 to 45 m apart.
struct KitFighter {
  MatchBotBrain brain;
  Vec3 eyes;
  float yaw = 0, pitch = 0, health = 1;
  W held = W::Rifle;
  // Indexed by Slot: rifle, machine gun, shovel. A weapon keeps its rounds while another is in
  // hand.
  int magazine[3] = {5, 30, 0}, reserve[3] = {40, 120, 0};
  float cooldown = 0, reloading = 0, switching = 0;
};

// The order must match the cycle array in KitDuel, which turns a slot back into a weapon.
int Slot(W w) { return w == W::Rifle ? 0 : w == W::MachineGun ? 1 : 2; }

int KitDuel(BotLevel level, std::mt19937& rng) {
  std::uniform_real_distribution<float> u(0, 1);
  const float distance = 4 + 41 * u(rng);
  KitFighter f[2] = {{MatchBotBrain(level, rng()), Vec3(0, 1.6f, 0)},
                     {MatchBotBrain(level, rng()), Vec3(-6 + 12 * u(rng), 1.6f, distance)}};
  for (auto& k : f) k.yaw = (u(rng) - 0.5f) * 360;
  const W cycle[3] = {W::Rifle, W::MachineGun, W::Shovel};
  const float dt = 1.0f / 30;
  // Carries a shot from the acting half of one frame to the thinking half of the next, where it is
  // cleared once it has been passed on.
  std::optional<Vec3> heard[2];
  for (int frame = 0; frame < 30 * 40; ++frame) {
    TouchIntent in[2];
    for (int i = 0; i < 2; ++i) {
      KitFighter& me = f[i];
      BotSenses s;
      s.eyes = me.eyes;
      s.yawDeg = me.yaw;
      s.pitchDeg = me.pitch;
      const Vec3 chest = f[1 - i].eyes - Vec3(0, 0.3f, 0);
      if (std::abs(std::remainder(AnglesTo(s.eyes, chest).x - me.yaw, 360.0f)) <
          BotTuning::For(level).fieldOfViewDeg / 2)
        s.visible = {{1 - i, chest}};
      s.heard = heard[i];
      heard[i].reset();
      s.carried = {W::Rifle, W::MachineGun, W::Shovel};
      s.held = me.held;
      const int k = Slot(me.held);
      s.magazine = me.magazine[k];
      s.magazineSize = me.held == W::Rifle ? 5 : me.held == W::MachineGun ? 30 : 0;
      s.reserve = me.reserve[k];
      // A change of weapon is shown to the brain as a reload, since the hands are busy in both
      // cases.
      s.reloading = me.reloading > 0 || me.switching > 0;
      s.health = me.health;
      s.cover = me.eyes + Vec3(2, -1.6f, 0);  // offered, never reached: the stick is not simulated
      in[i] = me.brain.Think(s, dt);
    }
    for (int i = 0; i < 2; ++i) {
      KitFighter& me = f[i];
      KitFighter& other = f[1 - i];
      me.yaw += in[i].turnDeg;
      me.pitch += in[i].pitchDeg;
      me.cooldown -= dt;
      me.health = std::min(1.0f, me.health + 0.01f * dt);
      const int k = Slot(me.held);
      if (me.switching > 0 && (me.switching -= dt) <= 0) {
        // A switch only steps on by one, so going from the rifle to the shovel takes two taps and
        // two waits of 0.6 s.
        int next = (k + 1) % 3;
        me.held = cycle[next];
      }
      if (me.reloading > 0 && (me.reloading -= dt) <= 0) {
        const int size = me.held == W::Rifle ? 5 : 30;
        const int take = std::min(size - me.magazine[k], me.reserve[k]);
        me.magazine[k] += take;
        me.reserve[k] -= take;
      }
      if (in[i].switchWeapon && me.switching <= 0 && me.reloading <= 0) me.switching = 0.6f;
      // A switch tapped in the same frame has already set its timer above and so wins over the
      // reload. The two never run together, so the weapon in hand cannot change under a reload.
      if (in[i].reload && me.reloading <= 0 && me.switching <= 0 && me.held != W::Shovel && me.reserve[k] > 0)
        me.reloading = me.held == W::Rifle ? 2.5f : 3.0f;
      const float apart = glm::length(other.eyes - me.eyes);
      const bool strike = in[i].melee && me.held == W::Shovel && apart <= 1.8f;
      const bool shot = in[i].fire && me.held != W::Shovel && me.magazine[k] > 0;
      if ((strike || shot) && me.reloading <= 0 && me.switching <= 0 && me.cooldown <= 0) {
        // The rifle's values, changed below for the others. Two rifle hits take 1.1 from a full
        // health of 1, enough unless ten seconds of healing lie between them; the machine gun
        // needs nine hits.
        float damage = 0.55f, spreadDeg = 0.6f;
        if (me.held == W::Rifle) {
          --me.magazine[k];
          me.cooldown = 1.2f;
        } else if (me.held == W::MachineGun) {
          --me.magazine[k];
          me.cooldown = 0.1f;
          damage = 0.12f;
          spreadDeg = 2.0f;
        } else {
          me.cooldown = 0.8f;
          damage = 0.5f;
        }
        // The other hears the shot whether or not it hits.
        if (shot) heard[1 - i] = me.eyes;
        const Vec3 chest = other.eyes - Vec3(0, 0.3f, 0);
        const engine::Vec2 want = AnglesTo(me.eyes, chest);
        // Even spread to both sides, in yaw only. At 45 m the target is about 0.4 degrees to each
        // side, so with the machine gun's 2 degrees even a perfect aim hits about one time in
        // five.
        const float spread = spreadDeg * (u(rng) - 0.5f) * 2;
        const float miss = std::hypot(std::remainder(want.x - me.yaw, 360.0f) + spread, want.y - me.pitch);
        const float halfWidth = std::atan(0.3f / std::max(apart, 0.5f)) * 180 / 3.14159265f;
        if (strike || miss < halfWidth) other.health -= damage;
      }
    }
    const bool aDown = f[0].health <= 0, bDown = f[1].health <= 0;
    if (aDown || bDown) return aDown && bDown ? 3 : (bDown ? 1 : 2);
  }
  return 0;
}

TEST(MatchBotDuels, EqualLevelsWithTheWholeKitWinAboutEquallyOften) {
  for (BotLevel level : {BotLevel::Easy, BotLevel::Normal, BotLevel::Hard}) {
    // The same seed for each level, so all three start from the same run of random numbers.
    std::mt19937 rng(21);
    Tally t;
    for (int i = 0; i < 300; ++i) {
      const int w = KitDuel(level, rng);
      (w == 1 ? t.first : w == 2 ? t.second : t.none)++;
    }
    const int decided = t.first + t.second;
    RecordProperty(std::string("kit_wins_") + BotLevelName(level),
                   std::to_string(t.first) + ":" + std::to_string(t.second));
    EXPECT_GT(decided, 200) << BotLevelName(level) << ": the bots fight (" << t.none << " undecided)";
    const double share = double(t.first) / std::max(decided, 1);
    EXPECT_GT(share, 0.38) << BotLevelName(level) << " " << t.first << ":" << t.second;
    EXPECT_LT(share, 0.62) << BotLevelName(level) << " " << t.first << ":" << t.second;
  }
}

TEST(MatchBotDuels, AHarderLevelWinsMost) {
  const Tally t = Rounds(BotLevel::Hard, BotLevel::Easy, 300, 12);
  // Undecided rounds are left out, and exactly twice as many is not enough: 200 to 100 fails, 201
  // to 99 passes.
  EXPECT_GT(t.first, 2 * t.second) << t.first << ":" << t.second;
}

}  // namespace
}  // namespace ferrox::game
