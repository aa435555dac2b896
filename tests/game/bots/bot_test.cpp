/*
 * Runs bot scripts, written as coroutines, against a screen the test edits and a clock that moves
 * only with Tick. Start runs a script up to its first unmet wait; later ticks add time, look at
 * the condition again and resume the script once it holds. A wait that runs out throws BotError
 * inside the script, which may catch it; uncaught, it ends the bot as failed with the message as
 * its reason.
 */
#include "game/bots/bot.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace ferrox::bots {
namespace {

// A screen the test changes by hand between ticks.
class Screen : public BotView {
 public:
  // std::less<> allows lookups by string_view without building a string first.
  std::set<std::string, std::less<>> showing;
  std::map<std::string, std::string, std::less<>> labels;
  std::map<std::string, std::vector<ChildInfo>, std::less<>> children;
  // Holds successful actions only, in order; one refused because its path is not showing leaves no
  // entry.
  std::vector<std::string> log;

  bool IsShowing(std::string_view p) override { return showing.contains(p); }
  std::optional<std::string> ReadLabel(std::string_view p) override {
    if (auto it = labels.find(p); it != labels.end()) return it->second;
    return std::nullopt;
  }
  std::vector<ChildInfo> Children(std::string_view p) override {
    if (auto it = children.find(p); it != children.end()) return it->second;
    return {};
  }
  bool Type(std::string_view p, std::string_view text) override {
    if (!IsShowing(p)) return false;
    log.push_back("type " + std::string(p) + " " + std::string(text));
    return true;
  }
  bool Click(std::string_view p) override {
    if (!IsShowing(p)) return false;
    log.push_back("click " + std::string(p));
    return true;
  }
};

// Adding 0.1 is inexact: ten additions give slightly less than 1, so Play(bot, 1) ticks 11 times.
// Tests should keep their limits clear of such edges.
void Play(Bot& bot, double seconds) {
  for (double t = 0; t < seconds && !bot.Done(); t += 0.1) bot.Tick(0.1);
}

BotTask Login(Bot& bot) {
  co_await bot.Showing("Login", 5);
  // Typing and clicking do not suspend, so both happen in the tick that ends the wait.
  bot.Type("Login", "me");
  bot.Click("Login");
}

// The references live on in the suspended coroutine, so the caller's variables must outlast the
// script.
BotTask LoginThenLobby(Bot& b, int& which, double& sawAt) {
  co_await Login(b);
  const std::vector<std::string> next{"Error", "Lobby"};
  // The result is the index in the list, here 1 for "Lobby".
  which = co_await b.AnyShowing(next, 5);
  sawAt = b.Now();
  co_await b.Seconds(1);
  b.Click("Lobby");
}

TEST(Bot, WaitsActsAndComposesScripts) {
  Screen screen;
  Bot bot(screen);
  int which = -1;
  double sawAt = -1;
  bot.Start(LoginThenLobby(bot, which, sawAt));
  Play(bot, 1);
  EXPECT_TRUE(screen.log.empty());  // nothing to act on yet
  screen.showing.insert("Login");
  bot.Tick(0.1);
  EXPECT_EQ(screen.log, (std::vector<std::string>{"type Login me", "click Login"}));
  // Assigning replaces the whole set, so "Login" disappears in the same step.
  screen.showing = {"Lobby"};
  bot.Tick(0.1);
  EXPECT_EQ(which, 1);
  // The script now sits in its one-second wait: half a second is too short, and the further second
  // below is enough.
  Play(bot, 0.5);
  EXPECT_FALSE(bot.Done());  // still looking at the screen
  Play(bot, 1);
  ASSERT_TRUE(bot.Done());
  EXPECT_FALSE(bot.Failed()) << bot.Failure();
  EXPECT_EQ(screen.log.back(), "click Lobby");
  // The tolerance covers rounding in the summed ticks.
  EXPECT_GE(bot.Now() - sawAt, 1.0 - 1e-9);
}

BotTask TwoWaits(Bot& b, int& first) {
  co_await b.Showing("A", 1);
  const std::vector<std::string> both{"B", "A"};
  first = co_await b.AnyShowing(both, 1);  // both show: the earlier path wins
}

TEST(Bot, ConditionAlreadyTrueDoesNotWaitAFrame) {
  Screen screen;
  screen.showing = {"A", "B"};
  Bot bot(screen);
  int first = -1;
  bot.Start(TwoWaits(bot, first));
  // No Tick was called, so Start alone must have carried the script through both waits.
  EXPECT_TRUE(bot.Done());
  EXPECT_EQ(first, 0);
}

BotTask WaitShow(Bot& b) { co_await b.Showing("Canvas/Lobby", 2); }
BotTask WaitHide(Bot& b) { co_await b.Hidden("Here", 1.5); }
BotTask WaitUntil(Bot& b) {
  co_await b.Until([] { return false; }, 3, "the list to fill");
}
// co_return makes this a coroutine although it never waits; without it there would be no BotTask
// to return.
BotTask PressGone(Bot& b) {
  b.Click("Gone/Button");
  co_return;
}
BotTask TypeGone(Bot& b) {
  b.Type("Gone/Field", "x");
  co_return;
}
BotTask ReadNoLabel(Bot& b) {
  b.Label("Here/NoText");
  co_return;
}
// The inner script's error passes through co_await, so the outer one fails with the same message.
BotTask Nested(Bot& b) { co_await Login(b); }

TEST(Bot, GivingUpSaysWhatItWaitedForOrTried) {
  const struct {
    const char* name;
    BotTask (*script)(Bot&);
    std::string failure;
  } cases[] = {
      {"show", WaitShow, "waited 2 s for Canvas/Lobby to show"},
      {"hide", WaitHide, "waited 1.5 s for Here to go away"},
      {"until", WaitUntil, "waited 3 s for the list to fill"},
      {"click", PressGone, "cannot press Gone/Button: it is not showing"},
      {"type", TypeGone, "cannot type into Gone/Field: it is not showing"},
      {"label", ReadNoLabel, "no label at Here/NoText"},
      {"nested", Nested, "waited 5 s for Login to show"},
  };
  for (const auto& c : cases) {
    Screen screen;
    // "Here" stays visible so that the wait for it to go away runs out. It has no label, so
    // reading one fails too.
    screen.showing = {"Here"};
    Bot bot(screen);
    bot.Start(c.script(bot));
    // Ten seconds exceed the longest limit in the table, the 5 s of the nested login.
    Play(bot, 10);
    ASSERT_TRUE(bot.Done()) << c.name;
    EXPECT_TRUE(bot.Failed()) << c.name;
    EXPECT_EQ(bot.Failure(), c.failure) << c.name;
  }
}

BotTask CatchAndRetry(Bot& b) {
  try {
    co_await b.Showing("Never", 1);
  } catch (const BotError&) {}
  b.Click("Retry");
}

TEST(Bot, ScriptMayCatchAGiveUpAndCarryOn) {
  Screen screen;
  screen.showing = {"Retry"};
  Bot bot(screen);
  bot.Start(CatchAndRetry(bot));
  Play(bot, 5);
  EXPECT_TRUE(bot.Done());
  // A caught error must not remain as the bot's failure.
  EXPECT_FALSE(bot.Failed()) << bot.Failure();
  EXPECT_EQ(screen.log, (std::vector<std::string>{"click Retry"}));
}

TEST(Bot, RowsAreTheShowingChildren) {
  Screen screen;
  screen.children["List"] = {
      {"Row0", "List/Row0", true}, {"Template", "List/Template", false}, {"Row1", "List/Row1", true}};
  Bot bot(screen);
  // Hidden children such as "Template" are left out and the order is kept, so "Row1" moves from
  // index 2 to 1.
  const auto rows = bot.Rows("List");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1].path, "List/Row1");
  EXPECT_EQ(bot.Children("List").size(), 3u);
  EXPECT_TRUE(bot.Rows("Nothing").empty());
}

TEST(Bot, AbandonEndsASuspendedScript) {
  Screen screen;
  Bot bot(screen);
  bot.Start(Nested(bot));
  Play(bot, 1);
  EXPECT_FALSE(bot.Done());
  // About 1 s into the 5 s wait the script is still suspended, and the text given here becomes the
  // failure as it stands.
  bot.Abandon("not ready after 1 s");
  EXPECT_TRUE(bot.Failed());
  EXPECT_EQ(bot.Failure(), "not ready after 1 s");
  bot.Tick(0.1);  // nothing left to resume
}

}  // namespace
}  // namespace ferrox::bots
