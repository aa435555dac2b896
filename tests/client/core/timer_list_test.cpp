/*
 * Tests TimerList alone, without an engine, by calling Pass with chosen time steps. A pass visits
 * the timers in the order they were added, adds the step to each one's elapsed time and fires
 * those that reach their span. Three rules shape most of the expected sequences: a timer with
 * times -1 ends the pass when it fires, a finite timer is removed on the pass after its last
 * firing, and callbacks may change the list while it is being walked.
 */
#include "client/core/timer_list.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace ferrox {
namespace {

class TimerListTest : public ::testing::Test {
 protected:
  TimerList timers;
  std::vector<std::string> fired;  // "name@frame"
  int frame = 0;

  TimerCallback Record(std::string name) {
    return [this, name](const engine::ParamArr&) { fired.push_back(name + "@" + std::to_string(frame)); };
  }
  void Frames(int n, float dt) {
    for (int i = 0; i < n; ++i) {
      // Counts up before the pass, so the first pass is recorded as "@1".
      ++frame;
      timers.Pass(dt);
    }
  }
};

TEST_F(TimerListTest, ForeverTimerFiringEndsThePassSoLaterTimersWait) {
  timers.AddTimeListener("A", Record("A"), std::nullopt, -1, 1.0f);
  timers.AddTimeListener("B", Record("B"), std::nullopt, 3, 1.0f);
  // B's third firing is on frame 11. Frame 12 ends at A, so only frame 13 reaches B again and
  // removes it; with 12 frames the list would still hold two timers.
  Frames(13, 0.5f);
  // Every frame at which A fires leaves B uncounted, so B needs three frames
  // of counting per period instead of two.
  EXPECT_EQ(fired, (std::vector<std::string>{"A@2", "B@3", "A@4", "A@6", "B@7", "A@8", "A@10", "B@11", "A@12"}));
  // B's three firings are done: it was removed on the pass after its last.
  EXPECT_EQ(timers.size(), 1u);
}

TEST_F(TimerListTest, FiniteTimersFireTheirCountAndAreRemovedOnTheFollowingPass) {
  const struct {
    int times;
    float span;
    float dt;
    int frames;
    std::vector<std::string> expected;
  } cases[] = {
      {1, 1.0f, 0.25f, 8, {"T@4"}},
      {0, 0.1f, 1.0f, 5, {}},                     // times = 0 never fires
      {2, 1.0f, 0.75f, 6, {"T@2", "T@4"}},        // overshoot is not carried over
      {3, 0.0f, 0.1f, 5, {"T@1", "T@2", "T@3"}},  // span 0 fires on each pass
  };
  // In the overshoot case 0.75 + 0.75 = 1.5 fires on pass 2 and counting restarts at 0, so the
  // next firing is on pass 4. Carrying over 0.5 would have fired on pass 3.
  for (const auto& c : cases) {
    TimerList list;
    std::vector<std::string> got;
    int f = 0;
    list.AddTimeListener(
        "T", [&](const engine::ParamArr&) { got.push_back("T@" + std::to_string(f)); }, std::nullopt, c.times, c.span);
    // f is declared outside the loop because the callback reads it by reference to name the
    // current pass.
    for (f = 1; f <= c.frames; ++f) list.Pass(c.dt);
    EXPECT_EQ(got, c.expected) << "times=" << c.times << " span=" << c.span;
    EXPECT_TRUE(list.empty()) << "times=" << c.times;
  }
}

TEST_F(TimerListTest, RemoveTakesEveryTimerWithTheKey) {
  timers.AddTimeListener("same", Record("s1"), std::nullopt, -1, 1.0f);
  timers.AddTimeListener("other", Record("o"), std::nullopt, 1, 1.0f);
  timers.AddTimeListener("same", Record("s2"), std::nullopt, 5, 1.0f);
  timers.RemoveTimeListener("same");
  // Removing an unknown key has no effect and raises no error.
  timers.RemoveTimeListener("unknown");
  EXPECT_EQ(timers.size(), 1u);
  Frames(1, 1.0f);
  EXPECT_EQ(fired, (std::vector<std::string>{"o@1"}));
}

TEST_F(TimerListTest, OneShotRemovingItsOwnKeyFiresOnceAndLeavesTheListEmpty) {
  timers.AddTimeListener(
      "T.MemberToJoinRoom",
      [&](const engine::ParamArr&) {
        fired.push_back("join@" + std::to_string(frame));
        // The timer removes itself while its own callback is running, so the list must keep that
        // callback alive until it returns. Four steps of 0.5 make up the span of 2.
        timers.RemoveTimeListener("T.MemberToJoinRoom");
      },
      std::nullopt, 1, 2.0f);
  Frames(10, 0.5f);
  EXPECT_EQ(fired, (std::vector<std::string>{"join@4"}));
  EXPECT_TRUE(timers.empty());
}

TEST_F(TimerListTest, MutationDuringThePass) {
  // X adds Y (counted from the next pass) and removes Z (never visited);
  // W after them is visited exactly once per pass.
  timers.AddTimeListener(
      "X",
      [&](const engine::ParamArr&) {
        fired.push_back("X@" + std::to_string(frame));
        timers.AddTimeListener("Y", Record("Y"), std::nullopt, 1, 0.5f);
        timers.RemoveTimeListener("Z");
      },
      std::nullopt, 1, 0.5f);
  timers.AddTimeListener("Z", Record("Z"), std::nullopt, 1, 0.5f);
  timers.AddTimeListener("W", Record("W"), std::nullopt, 2, 0.5f);
  Frames(3, 0.5f);
  // Y joins behind W, so on frame 2 W fires first. Z would have been due on frame 1, but X removed
  // it earlier in that pass.
  EXPECT_EQ(fired, (std::vector<std::string>{"X@1", "W@1", "W@2", "Y@2"}));
  Frames(1, 0.5f);
  EXPECT_TRUE(timers.empty());
}

TEST_F(TimerListTest, TimerAddedAndRemovedInTheSamePassNeverRuns) {
  timers.AddTimeListener(
      "X",
      [&](const engine::ParamArr&) {
        timers.AddTimeListener("Y", Record("Y"), std::nullopt, 1, 0.0f);
        // Y has span 0 and would fire on the next pass, so the empty record shows that removal
        // also reaches timers added during the current pass.
        timers.RemoveTimeListener("Y");
      },
      std::nullopt, 1, 0.0f);
  Frames(3, 0.1f);
  EXPECT_TRUE(fired.empty());
  EXPECT_TRUE(timers.empty());
}

TEST_F(TimerListTest, ParamsAreHandedUnchangedAtEveryFiring) {
  std::vector<std::size_t> sizes;
  timers.AddTimeListener(
      "P", [&](const engine::ParamArr& p) { sizes.push_back(p.size()); },
      engine::ParamArr{engine::Value(1), engine::Value("two")}, 2, 0.0f);
  timers.AddTimeListener(
      "N", [&](const engine::ParamArr& p) { sizes.push_back(p.size()); }, std::nullopt, 1, 0.0f);
  Frames(2, 0.1f);
  // P and N both fire on pass 1, giving 2 and 0; P alone fires on pass 2. A missing parameter list
  // arrives as an empty array.
  EXPECT_EQ(sizes, (std::vector<std::size_t>{2, 0, 2}));
}

TEST_F(TimerListTest, HandlerFailureEndsThePassAndKeepsTheListConsistent) {
  timers.AddTimeListener(
      "bad",
      [&](const engine::ParamArr&) {
        timers.AddTimeListener("late", Record("late"), std::nullopt, 1, 0.0f);
        throw std::runtime_error("boom");
      },
      std::nullopt, 1, 0.0f);
  timers.AddTimeListener("after", Record("after"), std::nullopt, 1, 0.0f);
  // Pass is called directly here to catch the exception, so the frame number is advanced by hand.
  ++frame;
  EXPECT_THROW(timers.Pass(0.1f), std::runtime_error);
  // "after" was due on this pass too, but the exception left the pass before reaching it.
  EXPECT_TRUE(fired.empty());
  Frames(1, 0.1f);
  // "bad" is finished and removed; the others run on the next pass.
  EXPECT_EQ(fired, (std::vector<std::string>{"after@2", "late@2"}));
}

}  // namespace
}  // namespace ferrox
