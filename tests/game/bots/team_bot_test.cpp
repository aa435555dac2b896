// The team bot against a team panel in miniature: what it reads and presses
// when there is no open team yet, and what it reports.
#include "game/bots/team_bot.h"

#include <gtest/gtest.h>

#include <set>

#include "game/bots/lobby_screens.h"
#include "game/bots/team_screens.h"

namespace ferrox::bots {
namespace {

// The lobby connected to the room server. A random join finds nothing the
// first `emptyTries` times: the status says so and, a frame later, the panel
// offers the choice again; then the player sits in the team room, and when
// `leaderStarts` the match scene comes (through its waiting panel).
class FakeTeamLobby : public BotView {
 public:
  int emptyTries = 2;
  int joins = 0;
  std::set<std::string, std::less<>> showing{std::string(lobby::kLobbyPanel), std::string(team::kTeamButton)};
  std::string status;
  std::string members;
  int framesToChoice = -1;  // frames until the choice is offered again after "no team"
  bool leaderStarts = false;
  int framesToMatch = -1;

  bool IsShowing(std::string_view path) override { return showing.count(path) != 0; }
  std::vector<ChildInfo> Children(std::string_view) override { return {}; }
  std::optional<std::string> ReadLabel(std::string_view path) override {
    if (path == team::kStatusLabel) return status;
    if (path == team::kMemberList) return members;
    if (path == team::kMatchWaitPlayers) return members;
    if (path == team::kTeamStatus) return std::string("已连接房间服务器");
    return std::nullopt;
  }
  bool Type(std::string_view, std::string_view) override { return false; }
  bool Click(std::string_view path) override {
    if (!IsShowing(path)) return false;
    if (path == team::kTeamButton) {
      showing.insert(std::string(team::kModeSiDou));
    } else if (path == team::kModeSiDou) {
      showing.erase(std::string(team::kModeSiDou));
      for (auto b : {team::kCreateButton, team::kOpenTeamButton, team::kFreeJoinButton}) showing.insert(std::string(b));
    } else if (path == team::kFreeJoinButton) {
      ++joins;
      showing.erase(std::string(team::kFreeJoinButton));
      if (joins <= emptyTries) {
        status = std::string(team::kMsgNoTeam);
        framesToChoice = 3;
      } else {
        status = "等待队长开始匹配";
        members = "服务器房间总数：2\n当前所在房间：7_2026-12-25 09:00:00.000\n当前所在房间玩家：2\n甲;乙;";
        showing.insert(std::string(team::kMemberList));
        if (leaderStarts) framesToMatch = 30;
      }
    }
    return true;
  }
  // One frame of the game.
  void Frame() {
    if (framesToChoice > 0 && --framesToChoice == 0) {
      status = "创建队伍或自由加入";
      showing.insert(std::string(team::kFreeJoinButton));
    }
    if (framesToMatch > 0 && --framesToMatch == 0) {
      showing.erase(std::string(team::kMemberList));
      members = "服务器房间总数：1\n当前所在房间：FriendTeam7\n当前所在房间玩家：4\n甲;乙;丙;丁;";
      showing.insert(std::string(team::kMatchWaitPlayers));
      framesToMatch = -2;
    } else if (framesToMatch == -2) {
      showing = {std::string(team::kMatchSceneMarker)};  // the match scene replaced the lobby
    }
  }
};

TeamPlan FreeJoiner(double stepTimeout) {
  TeamPlan p;
  p.freeJoin = true;
  p.stepTimeout = stepTimeout;
  return p;
}

void RunFor(Bot& bot, FakeTeamLobby& view, double seconds) {
  for (double t = 0; t < seconds && !bot.Done(); t += 1.0 / 60) {
    view.Frame();
    bot.Tick(1.0 / 60);
  }
}

TEST(TeamBot, AFreeJoinerTriesAgainUntilAnOpenTeamTakesItThenFollowsIntoTheMatch) {
  FakeTeamLobby view;
  view.leaderStarts = true;
  Bot bot(view);
  TeamBot member(FreeJoiner(30));
  bot.Start(member.Play(bot));
  RunFor(bot, view, 40);
  ASSERT_TRUE(bot.Done());
  ASSERT_FALSE(bot.Failed()) << bot.Failure();
  EXPECT_EQ(view.joins, 3) << "two tries found no team";
  const TeamReport& r = member.Report();
  EXPECT_TRUE(r.done);
  EXPECT_EQ(r.role, "member");
  EXPECT_EQ(r.how, "free join");
  EXPECT_EQ(r.teamRoom, "7_2026-12-25 09:00:00.000");
  EXPECT_EQ(r.teamPlayers, (std::vector<std::string>{"甲", "乙"}));
  EXPECT_EQ(r.matchRoom, "FriendTeam7");
}

TEST(TeamBot, AFreeJoinerGivesUpWhenNoTeamOpensInItsTime) {
  FakeTeamLobby view;
  view.emptyTries = 1000;
  Bot bot(view);
  TeamBot member(FreeJoiner(5));
  bot.Start(member.Play(bot));
  RunFor(bot, view, 30);
  ASSERT_TRUE(bot.Failed());
  EXPECT_EQ(bot.Failure(), "no open team to join");
  EXPECT_FALSE(member.Report().done);
}

TEST(TeamScreens, TheRoomDiagnosticReadsBack) {
  const std::string text = "服务器房间总数：3\n当前所在房间：FriendTeam7\n当前所在房间玩家：2\n阿尔法;Hotel 酒店;";
  EXPECT_EQ(team::RoomNameIn(text), "FriendTeam7");
  EXPECT_EQ(team::PlayersIn(text), (std::vector<std::string>{"阿尔法", "Hotel 酒店"}));
  EXPECT_EQ(team::RoomNameIn("服务器房间总数：3\n"), "");
  EXPECT_TRUE(team::PlayersIn("服务器房间总数：0\n当前所在房间：r\n当前所在房间玩家：0\n").empty());
  EXPECT_TRUE(team::PlayersIn("").empty());
  EXPECT_EQ(team::InvitationFrom("甲"), "甲邀请你进入游戏。");
}

}  // namespace
}  // namespace ferrox::bots
