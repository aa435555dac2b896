// Side choice and spawn points: the pure rules the master and each player apply.
#include "client/spawn/side_choice.h"

#include <gtest/gtest.h>

#include "engine/runtime/engine.h"
#include "engine/scene/game_object.h"
#include "engine/scene/scene.h"

namespace ferrox::spawn {
namespace {

constexpr Side G = Side::German;
constexpr Side A = Side::American;

TEST(ChooseSide, BalancesAndKeepsTeamsTogether) {
  // `team` is the key of the player being placed, who is not in `seated`; `perSide` is the number
  // of players at which a side counts as full.
  struct Case {
    const char* what;
    std::vector<SeatedPlayer> seated;
    std::string team;
    int perSide;
    Side expect;
  };
  // The two cases with a mate on the larger side differ only in `perSide`: with 15 the mate's side
  // wins, with 2 its two Germans fill it and the player goes American. In the empty key case,
  // taking "" for a team would find two German mates against one and give German; balancing gives
  // American.
  const std::vector<Case> cases = {
      {"empty room: German", {}, "", 15, G},
      {"tie: German", {{"", G}, {"", A}}, "", 15, G},
      {"fewer Americans", {{"", G}, {"", G}, {"", A}}, "", 15, A},
      {"waiting players do not count", {{"", G}, {"", std::nullopt}, {"", std::nullopt}}, "", 15, A},
      {"mates' side even when larger", {{"t", G}, {"", G}, {"", A}}, "t", 15, G},
      {"mates' side full: the other", {{"t", G}, {"", G}, {"", A}}, "t", 2, A},
      {"alone: no mates by an empty key", {{"", G}, {"", G}, {"", A}}, "", 15, A},
      {"mates split: the larger share", {{"t", A}, {"t", A}, {"t", G}, {"", G}, {"", G}}, "t", 15, A},
      {"other team ignored", {{"u", G}, {"", A}, {"", A}}, "t", 15, G},
  };
  for (const auto& c : cases) EXPECT_EQ(ChooseSide(c.seated, c.team, c.perSide), c.expect) << c.what;
}

TEST(SideNames, RoundTripAndRejectOthers) {
  EXPECT_EQ(SideFromName(SideName(G)), G);
  EXPECT_EQ(SideFromName(SideName(A)), A);
  // Names match exactly, case included, and a name that does not match gives no side instead of a
  // default one.
  EXPECT_EQ(SideFromName("german"), std::nullopt);
  EXPECT_EQ(SideFromName(""), std::nullopt);
}

TEST(FreeSpawnPoint, SkipsTakenPointsFromTheStartAndFallsBackToTheEmptiest) {
  engine::Engine eng;
  std::vector<engine::GameObject*> points;
  for (int i = 0; i < 3; ++i) {
    engine::GameObject& p = eng.scene().CreateObject("P" + std::to_string(i));
    // The points stand at x = 0, 10 and 20, much farther apart than the 2 m used below, so one
    // player can take only one of them.
    p.transform().SetPosition(engine::Vec3(float(i) * 10, 0, 0));
    points.push_back(&p);
  }
  EXPECT_EQ(FreeSpawnPoint({}, {}, 0, 2), nullptr);
  EXPECT_EQ(FreeSpawnPoint(points, {}, 0, 2), points[0]);
  // A start beyond the end is brought into range: 4 % 3 = 1.
  EXPECT_EQ(FreeSpawnPoint(points, {}, 4, 2), points[1]) << "the start wraps";
  EXPECT_EQ(FreeSpawnPoint(points, {{0.5f, 0, 0}}, 0, 2), points[1]);
  // The player is 1 m from the last point, within the 2 m, so the search goes on from index 2 to
  // index 0.
  EXPECT_EQ(FreeSpawnPoint(points, {{20, 0, 1}}, 2, 2), points[0]) << "taken at the start: the next, wrapping";
  // All taken: the point whose nearest player is farthest.
  EXPECT_EQ(FreeSpawnPoint(points, {{0, 0, 0.5f}, {10, 0, 1.5f}, {20, 0, 1}}, 0, 2), points[1]);
}

}  // namespace
}  // namespace ferrox::spawn
