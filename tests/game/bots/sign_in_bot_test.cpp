/*
 * Runs the sign-in bot against boot screens kept in memory and checks the account, nickname and
 * failure text it ends with. The fixture ticks the bot in simulated time; the bot types and clicks
 * through the view, and a click moves the fake to another panel, which the bot sees on a later
 * look. The bot's folder and the fake's accounts both last for a whole test, so a second run meets
 * what the first one left. Two small views that never change screen cover the time-outs.
 */
#include "game/bots/sign_in_bot.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>

#include "game/bots/boot_screens.h"

namespace ferrox::bots {
namespace {

namespace fs = std::filesystem;

// The boot flow in miniature: one panel showing at a time, a server with
// accounts and nicknames, and a list of words the nickname may not contain.
class FakeBoot : public BotView {
 public:
  std::map<std::string, std::string> accounts;  // name -> password
  std::map<std::string, std::string> nicks;     // account -> nick
  std::set<std::string> takenNicks;
  std::string badWord = "坏词";
  std::string current;  // the showing panel
  std::string message;
  // The panel that the message's OK button leads back to; set together with the message in Show.
  std::string afterMessage;
  std::string signedIn;
  std::map<std::string, std::string, std::less<>> fields;
  int clicks = 0;

  // Resets only the panel. Accounts and nicknames stay, which lets a second run find its account
  // again.
  void Start() { current = std::string(boot::kLoginPanel); }

  bool IsShowing(std::string_view path) override { return path == current; }
  std::vector<ChildInfo> Children(std::string_view) override { return {}; }
  // Answers whichever panel is showing, so the last message can still be read after it was
  // dismissed. Paths not listed here have no label.
  std::optional<std::string> ReadLabel(std::string_view path) override {
    if (path == boot::kMessageText) return message;
    if (path == boot::kReadyName) return nicks[signedIn];
    if (path == boot::kReadyUid) return "7";
    return std::nullopt;
  }
  bool Type(std::string_view path, std::string_view text) override {
    // A control counts as reachable when its path begins with the showing panel's path. Start must
    // come first: while current is still empty, every path would pass.
    if (!path.starts_with(current)) return false;
    fields[std::string(path)] = std::string(text);
    return true;
  }
  bool Click(std::string_view path) override {
    if (!path.starts_with(current)) return false;
    ++clicks;
    if (path == boot::kGoRegistButton) current = boot::kRegistPanel;
    if (path == boot::kBackToLoginButton) current = boot::kLoginPanel;
    if (path == boot::kMessageOk) current = afterMessage;
    if (path == boot::kLoginButton) {
      auto it = accounts.find(fields[std::string(boot::kLoginName)]);
      // An unknown account and a wrong password get the same message, so the bot cannot tell them
      // apart from the screen.
      if (it == accounts.end() || it->second != fields[std::string(boot::kLoginPassword)])
        return Show(boot::kMsgLoginFailed, boot::kLoginPanel);
      SignedIn(it->first);
    }
    if (path == boot::kRegistButton) {
      const std::string name = fields[std::string(boot::kRegistName)];
      // A name in use leads back to the registration panel, while a new one is signed in at once
      // without a visit to the login panel.
      if (accounts.contains(name)) return Show(boot::kMsgRegistFailed, boot::kRegistPanel);
      accounts[name] = fields[std::string(boot::kRegistPassword)];
      SignedIn(name);
    }
    if (path == boot::kNickButton) {
      const std::string nick = fields[std::string(boot::kNickInput)];
      // The word check comes before the taken check, so a name that fails both is reported as a
      // bad word.
      if (nick.find(badWord) != std::string::npos) return Show(boot::kMsgNickBadWord, boot::kNickPanel);
      if (takenNicks.contains(nick)) return Show(boot::kMsgNickTaken, boot::kNickPanel);
      takenNicks.insert(nick);
      nicks[signedIn] = nick;
      current = boot::kReadyPanel;
    }
    return true;
  }

 private:
  // Returns true although the server refused: the press itself worked. Click gives false only for
  // a control outside the showing panel.
  bool Show(std::string_view text, std::string_view back) {
    message = text;
    afterMessage = back;
    current = boot::kMessagePanel;
    return true;
  }
  // An account that already has a nickname skips the nickname panel, which is how a second run
  // comes to report it as "kept".
  void SignedIn(const std::string& name) {
    signedIn = name;
    current = nicks[name].empty() ? std::string(boot::kNickPanel) : std::string(boot::kReadyPanel);
  }
};

SignInPlan Plan(std::string bot, std::string nick, std::vector<std::string> tries = {}) {
  SignInPlan p;
  p.botName = std::move(bot);
  p.nick = std::move(nick);
  p.nickTries = std::move(tries);
  return p;
}

class SignInBotTest : public testing::Test {
 protected:
  // Each test has a folder named after it. Leftovers of an interrupted run are cleared first,
  // since a remembered account would turn an expected registration into a login.
  void SetUp() override {
    dir = fs::path(testing::TempDir()) /
          ("bot_" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  struct Outcome {
    SignInReport report;
    std::string failure;
  };
  Outcome Run(SignInPlan plan, BotView* on = nullptr, double maxSeconds = 120) {
    // A new memory object on the same folder, so only what was saved to disk carries over between
    // runs. It and signIn are declared before the bot and so outlive it.
    BotMemory memory(dir.string());
    SignInBot signIn(memory, std::move(plan), 42);
    view.Start();
    Bot bot(on ? *on : view);
    bot.Start(signIn.Play(bot));
    // Simulated time: 120 s is about 7200 ticks with no waiting. The cap stops a bot that never
    // finishes, and the check below then fails the test.
    for (double t = 0; t < maxSeconds && !bot.Done(); t += 1.0 / 60) bot.Tick(1.0 / 60);
    EXPECT_TRUE(bot.Done());
    return {signIn.Report(), bot.Failure()};
  }

  fs::path dir;
  FakeBoot view;
};

TEST_F(SignInBotTest, RegistersThenLogsInOnTheSecondRun) {
  auto [first, firstFailure] = Run(Plan("alpha", "阿尔法"));
  ASSERT_TRUE(first.ready) << firstFailure;
  EXPECT_EQ(first.path, "registered");
  EXPECT_EQ(first.account, "bot_alpha");
  EXPECT_EQ(first.nickOutcome, "registered");
  EXPECT_EQ(first.nick, "阿尔法");
  // The file keeps the account's password, so only its owner may read and write it. The mask
  // leaves just the ordinary permission bits to compare.
  EXPECT_EQ(fs::status(dir / "bot.json").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);

  auto [second, secondFailure] = Run(Plan("alpha", "阿尔法"));
  ASSERT_TRUE(second.ready) << secondFailure;
  EXPECT_EQ(second.path, "logged in");
  EXPECT_EQ(second.account, "bot_alpha");
  EXPECT_EQ(second.nickOutcome, "kept");
  EXPECT_EQ(view.accounts.size(), 1u);
}

// The tries go first and in order: the first is taken, the second contains the listed word, and
// then the plan's own nickname passes. That makes two messages, and the outcome names both reasons
// in the same order.
TEST_F(SignInBotTest, RecoversFromTakenNameAndListedWord) {
  view.takenNicks.insert("老兵");
  auto [r, failure] = Run(Plan("bravo", "布拉沃", {"老兵", "坏词王"}));
  ASSERT_TRUE(r.ready) << failure;
  EXPECT_EQ(r.nickOutcome, "registered after taken, bad word");
  EXPECT_EQ(r.nick, "布拉沃");
  ASSERT_EQ(r.messages.size(), 2u);
}

TEST_F(SignInBotTest, ChosenNameTakenGetsANumber) {
  view.takenNicks.insert("查理");
  auto [r, failure] = Run(Plan("charlie", "查理"));
  ASSERT_TRUE(r.ready) << failure;
  EXPECT_EQ(r.nick, "查理1");
}

// The bot remembers nothing and does not know this account's password, so it has to register under
// another name. Only the start of that name is fixed.
TEST_F(SignInBotTest, TakenAccountNameGetsASuffix) {
  view.accounts["bot_delta"] = "someone else's";
  auto [r, failure] = Run(Plan("delta", "德尔塔"));
  ASSERT_TRUE(r.ready) << failure;
  EXPECT_EQ(r.path, "registered");
  EXPECT_TRUE(r.account.starts_with("bot_delta_")) << r.account;
}

TEST_F(SignInBotTest, ForgottenAccountIsRegisteredAgain) {
  // A fresh server does not know the remembered account: the bot registers it anew.
  ASSERT_TRUE(BotMemory(dir.string()).Save({"bot_echo", "lostpassword"}));
  auto [r, failure] = Run(Plan("echo", "回声"));
  ASSERT_TRUE(r.ready) << failure;
  EXPECT_EQ(r.path, "registered");
  EXPECT_EQ(r.account, "bot_echo");
  EXPECT_EQ(BotMemory(dir.string()).Load()->account, r.account);
}

TEST_F(SignInBotTest, GivesUpWhenNothingHappens) {
  view.badWord = "";  // every name contains the empty word
  SignInPlan plan = Plan("fox", "狐狸");
  // This limit ends the run, not a time-out: the screens keep answering, but each nickname is
  // refused.
  plan.maxAttempts = 3;
  auto [r, failure] = Run(plan);
  EXPECT_FALSE(r.ready);
  EXPECT_NE(failure.find("\"bad word\" messages"), std::string::npos) << failure;
}

TEST_F(SignInBotTest, TimesOutOnAScreenThatNeverChanges) {
  class Stuck : public BotView {
    bool IsShowing(std::string_view p) override { return p == boot::kVersionPanel; }
    std::optional<std::string> ReadLabel(std::string_view) override { return std::nullopt; }
    std::vector<ChildInfo> Children(std::string_view) override { return {}; }
    bool Type(std::string_view, std::string_view) override { return false; }
    bool Click(std::string_view) override { return false; }
  } stuck;
  SignInPlan plan = Plan("golf", "高尔夫");
  // Shorter than the 10 s given to Run, so the bot reports its own time-out before the loop's cap
  // is reached.
  plan.screenTimeout = 5;
  auto [r, failure] = Run(plan, &stuck, 10);
  EXPECT_FALSE(r.ready);
  EXPECT_NE(failure.find("waited 5 s for one of Canvas/MessagePanel"), std::string::npos) << failure;
}

// Typing and clicking both report success here, so the only sign of trouble is that the panel
// stays. The bot has to wait for it to go away and name it when it does not.
TEST_F(SignInBotTest, AScreenThatIgnoresThePressIsNamed) {
  // The login screen shows but its button does nothing.
  class Deaf : public BotView {
    bool IsShowing(std::string_view p) override {
      return p == boot::kLoginPanel || p.starts_with("Canvas/LoginPanel/");
    }
    std::optional<std::string> ReadLabel(std::string_view) override { return std::nullopt; }
    std::vector<ChildInfo> Children(std::string_view) override { return {}; }
    bool Type(std::string_view, std::string_view) override { return true; }
    bool Click(std::string_view) override { return true; }
  } deaf;
  SignInPlan plan = Plan("hotel", "酒店");
  plan.screenTimeout = 3;
  auto [r, failure] = Run(plan, &deaf, 10);
  EXPECT_FALSE(r.ready);
  EXPECT_EQ(failure, "waited 3 s for Canvas/LoginPanel to go away");
}

}  // namespace
}  // namespace ferrox::bots
