/*
 * Checks how frame time is turned into fixed steps of 0.02 s. The stepper and a behaviour write to
 * one shared journal, so its lines show both the number of steps and their order against Update.
 * Time short of a step is carried to the next frame: 0.01 runs none, 0.01 more runs one, and 0.05
 * more runs two with 0.01 left.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/runtime/engine.h"

namespace engine::testing {
namespace {

struct Journal {
  std::vector<std::string> lines;
};

class CountingStepper : public FixedStepper {
 public:
  explicit CountingStepper(Journal* j) : j_(j) {}
  void FixedStep(float dt) override { j_->lines.push_back("fixed " + std::to_string(static_cast<int>(dt * 1000))); }

 private:
  Journal* j_;
};

class Updater : public Behaviour {
 public:
  Journal* j = nullptr;
  void Update() override { j->lines.push_back("update"); }
};

TEST(FixedStepTest, RunsBeforeUpdateOncePerWholeStepAndDropsALongStall) {
  Engine eng;
  Journal j;
  eng.SetFixedStepper(std::make_unique<CountingStepper>(&j));
  eng.scene().CreateObject("U").AddComponent<Updater>().j = &j;
  eng.Step(0.01f);  // Start frame: half a step accumulated
  eng.Step(0.01f);
  eng.Step(0.05f);  // two and a half steps
  EXPECT_EQ(j.lines, (std::vector<std::string>{"update", "fixed 20", "update", "fixed 20", "fixed 20", "update"}));
  j.lines.clear();
  eng.Step(1.0f);  // a stall: at most kMaxFixedSteps, the backlog dropped
  EXPECT_EQ(std::count(j.lines.begin(), j.lines.end(), "fixed 20"), Engine::kMaxFixedSteps);
  j.lines.clear();
  // Had the stall's backlog or the old 0.01 been kept, this frame would reach a whole step.
  eng.Step(0.01f);
  EXPECT_EQ(j.lines, (std::vector<std::string>{"update"}));
}

}  // namespace
}  // namespace engine::testing
