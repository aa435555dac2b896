#include "game/bots/play_session.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "client/account/nick_rules.h"

namespace ferrox::bots {
namespace {

TEST(BotResultLine, ParsesTheClientReport) {
  BotResult r;
  ASSERT_TRUE(
      ParseBotResult(R"({"bot":"alpha","status":"ready","account":"bot_alpha","path":"registered","nick":"阿尔法",)"
                     R"("nickOutcome":"registered after taken","seconds":1.5})",
                     r));
  EXPECT_EQ(r.bot, "alpha");
  EXPECT_EQ(r.status, "ready");
  EXPECT_EQ(r.nick, "阿尔法");
  EXPECT_EQ(r.nickOutcome, "registered after taken");
  EXPECT_DOUBLE_EQ(r.seconds, 1.5);
  EXPECT_FALSE(ParseBotResult("listening on 127.0.0.1:5", r));
  EXPECT_FALSE(ParseBotResult(R"({"status":"ready"})", r));
  EXPECT_FALSE(ParseBotResult("[1,2]", r));
}

TEST(ResultTable, AlignsColumnsByDisplayWidth) {
  std::vector<BotResult> rows(2);
  rows[0] = {"alpha", "ready", "bot_alpha", "registered", "阿尔法", "registered", "", 1.25, {}, {}};
  rows[1] = {"bravo", "failed", "bot_bravo", "", "", "", "gave up", 3, {}, {}};
  const std::string table = FormatTable(rows);
  std::istringstream in(table);
  std::string header, rule, a, b;
  std::getline(in, header);
  std::getline(in, rule);
  std::getline(in, a);
  std::getline(in, b);
  // The "nickname outcome" column starts at the same display column in every row:
  // three CJK characters take six columns, like six ASCII letters.
  const auto col = header.find("nickname outcome");
  EXPECT_EQ(a.rfind("registered"), col + 3);  // 9 bytes of "阿尔法" fill 6 columns
  EXPECT_EQ(b.find("gave up"), col);
  EXPECT_NE(b.find("FAILED"), std::string::npos);
  EXPECT_NE(b.find("gave up"), std::string::npos);
}

TEST(ResultTable, ExtraColumnsComeFromTheJsonLine) {
  std::vector<BotResult> rows(2);
  ASSERT_TRUE(ParseBotResult(R"({"bot":"a","status":"ready","friends":3,"lobby":"joined","seconds":2})", rows[0]));
  ASSERT_TRUE(ParseBotResult(R"({"bot":"b","status":"ready","seconds":1})", rows[1]));
  const std::string table = FormatTable(rows, {{"friends", "friends"}, {"lobby", "lobby"}});
  std::istringstream in(table);
  std::string header, rule, a, b;
  std::getline(in, header);
  std::getline(in, rule);
  std::getline(in, a);
  std::getline(in, b);
  EXPECT_LT(header.find("friends"), header.find("lobby"));
  EXPECT_LT(header.find("lobby"), header.find("seconds"));
  EXPECT_EQ(a.find("3"), header.find("friends"));
  EXPECT_EQ(a.find("joined"), header.find("lobby"));
  EXPECT_EQ(b.find("-", header.find("friends")), header.find("friends"));  // missing key
}

TEST(DemoFleet, EightBotsSomeTryRefusedNamesFirst) {
  auto fleet = DemoFleet("老兵", "dumbass");
  ASSERT_EQ(fleet.size(), 8u);
  std::set<std::string> names, nicks;
  int tryTaken = 0, tryListed = 0;
  for (const auto& b : fleet) {
    names.insert(b.name);
    nicks.insert(b.nick);
    EXPECT_TRUE(account::NickFormMatches(b.nick)) << b.nick;
    for (const auto& t : b.nickTries) (t == "老兵" ? tryTaken : tryListed)++;
  }
  EXPECT_EQ(names.size(), 8u);
  EXPECT_EQ(nicks.size(), 8u);
  EXPECT_GE(tryTaken, 2);
  EXPECT_GE(tryListed, 2);
}

TEST(DemoFleet, ListedWordComesFromTheShippedList) {
  const auto file = std::filesystem::path(testing::TempDir()) / "words_pick.txt";
  std::ofstream(file) << "# comment\n\nbad word\nfool\n";
  EXPECT_EQ(PickListedWord(file.string()), "fool");  // "bad word王" fails the nickname rule
  std::filesystem::remove(file);
  EXPECT_EQ(PickListedWord("/nonexistent/words.txt"), "");
}

}  // namespace
}  // namespace ferrox::bots
