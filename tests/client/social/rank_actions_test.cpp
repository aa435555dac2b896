/*
 * Drives the ranking actions through a state machine: GO enters the action, the request it sends
 * is read back from the recording peer, and a hand-made answer is then delivered. Results are read
 * from global variables, the shared RankListProxy and the text objects of a panel. An answer has
 * to arrive while the action's state is active to have an effect. Page stepping is tested on its
 * own, without an engine.
 */
#include <gtest/gtest.h>

#include "client/net/messages/rank_messages.h"
#include "client/social/rank_actions.h"
#include "engine/ui/text.h"
#include "client/social/social_fixture.h"

namespace ferrox::test {
namespace {

TEST(RankPaging, StepsStayWithinTheTwentyFivePages) {
  using social::RankListState;
  // Both ends clamp instead of wrapping round: Prev on page 1 stays at 1, and Next on page 25
  // stays at 25.
  struct Case {
    int page;
    RankListState step;
    int expected;
  } cases[] = {{1, RankListState::Prev, 1},   {2, RankListState::Prev, 1}, {25, RankListState::Next, 25},
               {24, RankListState::Next, 25}, {7, RankListState::None, 7}, {3, RankListState::Next, 4}};
  for (const auto& c : cases) EXPECT_EQ(social::StepPage(c.page, c.step), c.expected) << c.page;
}

class RankTest : public SocialTest {
 protected:
  /// A panel of 20 rows, each with the three text children.
  engine::GameObject& Panel() {
    engine::GameObject& panel = eng.scene().CreateObject("RankList");
    for (int i = 0; i < 20; ++i) {
      // Rows are created in rank order because TextAt finds them by child index. Their texts start
      // as "old", so a row that was not cleared can be told from an empty one.
      engine::GameObject& row = eng.scene().CreateObject("Row" + std::to_string(i), &panel);
      for (const char* c : {"RankID", "UserName", "KillCount"})
        eng.scene().CreateObject(c, &row).AddComponent<engine::Text>().SetText("old");
    }
    SetObject("RankListObject", &panel);
    return panel;
  }
  static std::string TextAt(engine::GameObject& panel, int row, const char* child) {
    // Nothing is checked for null here, so row must be 0 to 19 and child one of the three names
    // Panel creates.
    return panel.GetChild(row)->Find(child)->GetComponent<engine::Text>()->text();
  }
};

TEST_F(RankTest, PageRequestAndPanelFillWithSevenAndTwentyFiveEntries) {
  engine::GameObject& panel = Panel();
  // The fixture starts each test on page 1, so the last page is set here, before GO. Next then
  // stays at 25, and the request carries that number.
  social::RankListProxy::instance().page = 25;
  fsm::Machine& m = Make({{"type", "FerroxRankList"}, {"currentState", "Next"}});
  m.SendEvent("GO");
  ProtocolVo::C2SRankListInfo sent;
  ASSERT_TRUE(NextRequest(C2SRankListInfoRequest::kId, sent));
  EXPECT_EQ(sent.page(), 25u);
  EXPECT_EQ(sent.userid(), kMe);

  // 7 entries leave 13 rows to clear, while 25 exceed the 20 rows. Both answers reach the same
  // machine without another GO, and the second replaces the first: the stored list ends at 20
  // entries, not 27.
  for (int count : {7, 25}) {
    ProtocolVo::S2CRankListResult page;
    for (int i = 0; i < count; ++i) {
      auto* e = page.add_ranklist();
      e->set_rankid(i + 1);
      e->set_nick("p" + std::to_string(i + 1));
      e->set_killcount(100 - i);
    }
    Deliver<S2CRankListResultResponse>(page);
    // With 7 entries the last filled row is 6, showing 100 - 6 = 94 kills; with 25 it is row 19,
    // showing 81, and the last five entries are dropped.
    const int filled = std::min(count, 20);
    EXPECT_EQ(social::RankListProxy::instance().ranklist.size(), static_cast<std::size_t>(filled));
    EXPECT_EQ(TextAt(panel, 0, "UserName"), "p1");
    EXPECT_EQ(TextAt(panel, filled - 1, "KillCount"), std::to_string(100 - (filled - 1)));
    if (filled < 20) {
      EXPECT_EQ(TextAt(panel, filled, "RankID"), "");
      EXPECT_EQ(TextAt(panel, 19, "UserName"), "");
    }
  }
}

TEST_F(RankTest, ResultAddsTheRoundsKillsAndLeavingResetsTheRound) {
  SetInt("击杀人数", 3);
  SetInt("killcountRound", 3);
  SetInt("killcountAll", 40);
  fsm::Machine& m = Make({{"type", "FerroxSubmitGameResult"}, {"win", true}});
  m.SendEvent("GO");
  ProtocolVo::C2SGameResultInfo sent;
  ASSERT_TRUE(NextRequest(C2SGameResultInfoRequest::kId, sent));
  EXPECT_EQ(sent.win(), 1u);
  EXPECT_EQ(sent.killcount(), 3u);
  EXPECT_EQ(sent.userid(), kMe);

  // The answer is given a rank id and no kill total, so the new total comes from the client's own
  // variables: 40 + 3 = 43.
  ProtocolVo::S2CGameResultInfoResult answer;
  answer.set_rankid(12);
  Deliver<S2CGameResultInfoResultResponse>(answer);
  EXPECT_EQ(GlobalInt("killcountAll"), 43);
  EXPECT_EQ(GlobalInt("RankID"), 12);
  EXPECT_EQ(m.ActiveStateName(), "Act");  // never finishes by itself
  m.SendEvent("LEAVE");
  EXPECT_EQ(GlobalInt("killcountRound"), 0);
  Deliver<S2CGameResultInfoResultResponse>(answer);  // too late: nothing changes
  EXPECT_EQ(GlobalInt("killcountAll"), 43);
}

TEST_F(RankTest, RankIdAnswerWritesThePlaceAndShowsIt) {
  // Unlike the game result, this answer moves the machine on: showuiEvent names the event, and the
  // machine ends in the state called SHOW.
  fsm::Machine& m = Make({{"type", "FerroxGetRankIDAction"}, {"showuiEvent", "SHOW"}}, {"SHOW"});
  m.SendEvent("GO");
  ProtocolVo::C2CRankIdInfo sent;
  ASSERT_TRUE(NextRequest(C2CRankIdInfoRequest::kId, sent));
  EXPECT_EQ(sent.userid(), kMe);
  ProtocolVo::S2CRankIdInfoResult answer;
  answer.set_rankid(5);
  Deliver<S2CRankIdInfoResultResponse>(answer);
  EXPECT_EQ(GlobalInt("RankID"), 5);
  EXPECT_EQ(m.ActiveStateName(), "SHOW");
}

}  // namespace
}  // namespace ferrox::test
