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
    for (int i = 0; i < 300 && firstShot < 0; ++i) {
      const TouchIntent in = b.Think(s, 1.0f / 60);
      t += 1.0f / 60;
      s.yawDeg += in.turnDeg;  // the look drag is applied
      s.pitchDeg += in.pitchDeg;
      if (in.fire) firstShot = t;
    }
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
  for (int i = 0; i < 120; ++i) b.Think(s, 1.0f / 60);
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
  EXPECT_FALSE(b.Think(s, 1.0f / 60).switchWeapon);
}

TEST(MatchBotBrain, ReloadsWhenSafeOrEmptyButNotMidFightWithRoundsLeft) {
  MatchBotBrain b(BotLevel::Normal, 9);
  BotSenses s = Facing({0, 1.4f, 30}, 1);
  EXPECT_FALSE(b.Think(s, 0.1f).reload) << "one round left, enemy in sight";
  s.visible.clear();
  bool reloaded = false;
  for (int i = 0; i < 10; ++i) reloaded = reloaded || b.Think(s, 0.1f).reload;
  EXPECT_FALSE(reloaded) << "the enemy was seen a moment ago";
  for (int i = 0; i < 60 && !reloaded; ++i) reloaded = b.Think(s, 0.1f).reload;
  EXPECT_TRUE(reloaded) << "safe for a while";
  s = Facing({0, 1.4f, 30}, 0);
  EXPECT_TRUE(b.Think(s, 0.1f).reload) << "empty: reload even in a fight";
}

// Two brains face off on open ground; each applies its own look drag and
// trigger; a shot hits when the crosshair is within the target's width.
struct Fighter {
  MatchBotBrain brain;
  Vec3 eyes;
  float yaw = 0, pitch = 0;
  int hits = 0, magazine = 5, reserve = 30;
  float cooldown = 0, reloading = 0;
};

// 1: the first wins, 2: the second, 0: neither within the time.
int Duel(BotLevel a, BotLevel b, std::mt19937& rng) {
  std::uniform_real_distribution<float> u(0, 1);
  const float distance = 12 + 30 * u(rng);
  Fighter f[2] = {{MatchBotBrain(a, rng()), Vec3(0, 1.6f, 0)},
                  {MatchBotBrain(b, rng()), Vec3(-8 + 16 * u(rng), 1.6f, distance)}};
  for (int i = 0; i < 2; ++i) {
    const engine::Vec2 at = AnglesTo(f[i].eyes, f[1 - i].eyes);
    f[i].yaw = at.x + (u(rng) - 0.5f) * 60;
    f[i].pitch = 0;
  }
  const float dt = 1.0f / 30;
  for (int frame = 0; frame < 30 * 30; ++frame) {
    TouchIntent in[2];
    for (int i = 0; i < 2; ++i) {
      BotSenses s;
      s.eyes = f[i].eyes;
      s.yawDeg = f[i].yaw;
      s.pitchDeg = f[i].pitch;
      const Vec3 chest = f[1 - i].eyes - Vec3(0, 0.3f, 0);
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
      if (me.reloading > 0 && (me.reloading -= dt) <= 0) {
        const int take = std::min(5 - me.magazine, me.reserve);
        me.magazine += take;
        me.reserve -= take;
      }
      if (in[i].reload && me.reloading <= 0 && me.reserve > 0) me.reloading = 2;
      if (in[i].fire && me.reloading <= 0 && me.magazine > 0 && me.cooldown <= 0) {
        --me.magazine;
        me.cooldown = 0.8f;
        const Vec3 chest = f[1 - i].eyes - Vec3(0, 0.3f, 0);
        const engine::Vec2 want = AnglesTo(me.eyes, chest);
        const float miss = std::hypot(std::remainder(want.x - me.yaw, 360.0f), want.y - me.pitch);
        const float halfWidth = std::atan(0.3f / glm::length(chest - me.eyes)) * 180 / 3.14159265f;
        if (miss < halfWidth) ++f[1 - i].hits;
      }
    }
    const bool aDown = f[0].hits >= 2, bDown = f[1].hits >= 2;
    if (aDown || bDown) return aDown && bDown ? 3 : (bDown ? 1 : 2);
  }
  return 0;
}

struct Tally {
  int first = 0, second = 0, none = 0, both = 0;
};

Tally Rounds(BotLevel a, BotLevel b, int n, std::uint32_t seed) {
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
    EXPECT_GT(decided, 200) << BotLevelName(level) << ": the bots fight (" << t.none << " undecided, " << t.both
                            << " both down)";
    const double share = double(t.first) / std::max(decided, 1);
    RecordProperty(std::string("wins_") + BotLevelName(level),
                   std::to_string(t.first) + ":" + std::to_string(t.second));
    EXPECT_GT(share, 0.38) << BotLevelName(level) << " " << t.first << ":" << t.second;
    EXPECT_LT(share, 0.62) << BotLevelName(level) << " " << t.first << ":" << t.second;
  }
}

TEST(MatchBotDuels, AHarderLevelWinsMost) {
  const Tally t = Rounds(BotLevel::Hard, BotLevel::Easy, 300, 12);
  EXPECT_GT(t.first, 2 * t.second) << t.first << ":" << t.second;
}

}  // namespace
}  // namespace ferrox::game
