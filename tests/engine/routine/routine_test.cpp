// Routines: waits in frame time, nesting, ownership by the behaviour
// (stopped on deactivation and destruction), exceptions.
#include <gtest/gtest.h>

#include <stdexcept>

#include "test_support.h"

namespace engine {
namespace {

using ::testing::ElementsAre;
using testing::Journal;
using testing::LogCapture;

// Counts how many times its routine body resumes; tracks frame destruction.
struct Probe {
  int steps = 0;
  bool frame_alive = false;
};

// Held as a local of a routine, so its destructor runs when the coroutine frame is destroyed, even
// if the routine is suspended and never reaches its end. The flag turns true only once the body
// has started, so a routine that was created but never run also reads as not alive.
struct FrameGuard {
  Probe* p;
  explicit FrameGuard(Probe* p) : p(p) { p->frame_alive = true; }
  ~FrameGuard() { p->frame_alive = false; }
};

class Host : public Behaviour {
 public:
  // The loop has no exit, so only destroying the frame ends it. Steps equal one for the start plus
  // one for each frame resumed, which the tests below rely on for their counts.
  Routine EveryFrame(Probe* p) {
    FrameGuard g(p);
    for (;;) {
      ++p->steps;
      co_await NextFrame();
    }
  }
};

class RoutineTest : public ::testing::Test {
 protected:
  Probe p, a, b;  // outlive the engine: routine frames die with it
  Journal j;
  // Members are destroyed in reverse order, so the engine goes before the probes and the journal.
  // Declared above them, it would let ~FrameGuard write to a dead Probe.
  Engine eng{testing::TempSettings()};
  GameObject& obj = eng.scene().CreateObject("Host");
  Host& host = obj.AddComponent<Host>();
};

TEST_F(RoutineTest, RunsToFirstSuspensionThenOncePerFrame) {
  // The first step runs inside StartCoroutine itself, before any frame: 1 here, then 1 + 3 = 4
  // after three frames.
  host.StartCoroutine(host.EveryFrame(&p));
  EXPECT_EQ(p.steps, 1);
  eng.RunFrames(3);
  EXPECT_EQ(p.steps, 4);
}

TEST_F(RoutineTest, WaitSecondsCountsFrameTime) {
  auto body = [](Journal* j) -> Routine {
    j->push_back("start");
    co_await WaitSeconds(0.3f);
    j->push_back("after " + std::to_string(Time::frameCount()));
    // A zero wait still suspends until the next frame, so "zero" is logged in frame 4, not in
    // frame 3 with "after".
    co_await WaitSeconds(0);
    j->push_back("zero " + std::to_string(Time::frameCount()));
  };
  host.StartCoroutine(body(&j));
  for (int i = 0; i < 5; ++i) eng.Step(0.1f);
  EXPECT_THAT(j, ElementsAre("start", "after 3", "zero 4")) << "0.1 * 3 reaches 0.3 despite rounding";
}

TEST_F(RoutineTest, WaitUntilAndNestedRoutines) {
  bool go = false;
  auto inner = [](Journal* j) -> Routine {
    j->push_back("inner");
    co_await NextFrame();
    j->push_back("inner done");
  };
  // Captures live in the closure, not in the coroutine frame, so this lambda must stay in scope
  // for as long as its routine can resume.
  auto outer = [&](Journal* j) -> Routine {
    co_await WaitUntil([&] { return go; });
    j->push_back("go");
    co_await inner(j);
    j->push_back("outer done");
  };
  host.StartCoroutine(outer(&j));
  eng.RunFrames(2);
  EXPECT_TRUE(j.empty());
  go = true;
  // The condition is seen as true in this step, and inner runs at once up to its own NextFrame, so
  // both entries appear in the same frame. In the next step inner finishes and outer continues
  // without losing a further frame.
  eng.Step(0.1f);
  EXPECT_THAT(j, ElementsAre("go", "inner"));
  eng.Step(0.1f);
  EXPECT_THAT(j, ElementsAre("go", "inner", "inner done", "outer done"));
  EXPECT_EQ(eng.routines().liveCount(), 0u);
}

TEST_F(RoutineTest, NestedExceptionReachesTheAwaitingRoutine) {
  LogCapture log;
  std::string caught;
  auto failing = []() -> Routine {
    co_await NextFrame();
    throw std::runtime_error("inner failure");
  };
  auto outer = [&]() -> Routine {
    try {
      co_await failing();
    } catch (const std::exception& e) { caught = e.what(); }
    // This throw is outside the try block and no routine awaits this one, so the exception ends up
    // in the log with the host's type name instead of escaping from RunFrames.
    throw std::logic_error("outer failure");
  };
  host.StartCoroutine(outer());
  eng.RunFrames(2);
  EXPECT_EQ(caught, "inner failure");
  EXPECT_TRUE(log.Contains("Exception in routine of engine::(anonymous namespace)::Host: outer failure"));
  EXPECT_EQ(eng.routines().liveCount(), 0u);
}

struct StopCase {
  const char* name;
  void (*stop)(GameObject&);
  // Gates the reactivation check. It is also false for the parent case, where obj still exists but
  // stays under an inactive parent.
  bool object_survives;
  int last_steps;  // destruction waits for the end of the frame, so one more step runs
};

class RoutineStopTest : public RoutineTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(RoutineStopTest, RoutineStopsWithItsObject) {
  host.StartCoroutine(host.EveryFrame(&p));
  eng.Step(0.1f);
  // One step at the start and one in the frame, so any value above 2 later on comes from frames
  // run after the stop.
  ASSERT_EQ(p.steps, 2);
  GetParam().stop(obj);
  eng.RunFrames(3);
  EXPECT_EQ(p.steps, GetParam().last_steps) << "no step after " << GetParam().name;
  EXPECT_FALSE(p.frame_alive) << "the routine's frame (and its locals) is destroyed";
  EXPECT_EQ(eng.routines().liveCount(), 0u);
  if (GetParam().object_survives) {
    obj.SetActive(true);
    eng.RunFrames(2);
    EXPECT_EQ(p.steps, GetParam().last_steps) << "reactivation does not restart routines";
  }
}

INSTANTIATE_TEST_SUITE_P(Stops, RoutineStopTest,
                         ::testing::Values(StopCase{"deactivate", [](GameObject& o) { o.SetActive(false); }, true, 2},
                                           StopCase{"deactivate parent",
                                                    [](GameObject& o) {
                                                      // The parent is active when obj is attached, so it
                                                      // is the later deactivation, passed down the
                                                      // hierarchy, that stops the routine.
                                                      GameObject& p = o.scene().CreateObject("Parent");
                                                      o.SetParent(&p);
                                                      p.SetActive(false);
                                                    },
                                                    false, 2},
                                           StopCase{"destroy", [](GameObject& o) { Destroy(o); }, false, 3}),
                         [](const auto& info) {
                           std::string n = info.param.name;
                           // GoogleTest accepts only letters, digits and underscores in parameter
                           // names, so "deactivate parent" becomes "deactivate_parent".
                           for (char& c : n)
                             if (c == ' ') c = '_';
                           return n;
                         });

TEST_F(RoutineTest, DisablingTheBehaviourKeepsRoutinesRunning) {
  host.StartCoroutine(host.EveryFrame(&p));
  // Only the component is disabled while its object stays active, so the count goes on: 1 at the
  // start plus 2 frames gives 3.
  host.SetEnabled(false);
  eng.RunFrames(2);
  EXPECT_EQ(p.steps, 3);
}

TEST_F(RoutineTest, StartOnInactiveObjectIsRefused) {
  LogCapture log;
  obj.SetActive(false);
  // Calling EveryFrame only creates the routine, suspended before its first statement.
  // StartCoroutine refuses it, so neither the guard nor the step counter is ever touched.
  const RoutineId id = host.StartCoroutine(host.EveryFrame(&p));
  EXPECT_FALSE(eng.routines().IsRunning(id));
  EXPECT_EQ(p.steps, 0);
  EXPECT_FALSE(p.frame_alive);
  EXPECT_TRUE(log.Contains("couldn't be started"));
}

TEST_F(RoutineTest, RoutineThatDeactivatesItsOwnObjectEndsAfterThatStep) {
  auto body = [&](Probe* p) -> Routine {
    FrameGuard g(p);
    ++p->steps;
    co_await NextFrame();
    obj.SetActive(false);  // stops this very routine: its frame goes once it suspends
    // Still runs, because the stop cannot destroy a frame that is executing. This makes the count
    // 2, and the increment after the next suspension is never reached.
    ++p->steps;
    co_await NextFrame();
    ++p->steps;
  };
  host.StartCoroutine(body(&p));
  eng.RunFrames(3);
  EXPECT_EQ(p.steps, 2);
  EXPECT_FALSE(p.frame_alive);
}

TEST_F(RoutineTest, StopCoroutineAndStopAll) {
  const RoutineId ia = host.StartCoroutine(host.EveryFrame(&a));
  host.StartCoroutine(host.EveryFrame(&b));
  host.StopCoroutine(ia);
  // An id that is no longer running must be harmless to stop, and must not hit the other routine:
  // b still advances to 2.
  host.StopCoroutine(ia);  // stale: ignored
  eng.Step(0.1f);
  EXPECT_EQ(a.steps, 1);
  EXPECT_EQ(b.steps, 2);
  host.StopAllCoroutines();
  eng.Step(0.1f);
  EXPECT_EQ(b.steps, 2);
  EXPECT_FALSE(b.frame_alive);
}

TEST_F(RoutineTest, StoppingTheOuterRoutineFromOneItStartedWaitsForTheOuterStep) {
  // a starts b inside its step; b's first step stops a, which is still running.
  RoutineId outer;
  auto inner = [&](Probe* p) -> Routine {
    FrameGuard g(p);
    host.StopCoroutine(outer);
    ++p->steps;
    co_await NextFrame();
    ++p->steps;
  };
  auto body = [&](Probe* p) -> Routine {
    FrameGuard g(p);
    // This wait is needed because outer is assigned only when StartCoroutine returns. Without it,
    // inner would run during that call and try to stop an id that is not yet set.
    co_await NextFrame();
    host.StartCoroutine(inner(&b));
    EXPECT_TRUE(p->frame_alive);  // not destroyed under its own feet
    ++p->steps;
    co_await NextFrame();
    ++p->steps;
  };
  outer = host.StartCoroutine(body(&a));
  eng.RunFrames(3);
  EXPECT_EQ(a.steps, 1);
  EXPECT_FALSE(a.frame_alive);
  // Stopping a does not take b with it, although a started it: b steps once when started and once
  // in the following frame, then ends by itself.
  EXPECT_EQ(b.steps, 2);
  EXPECT_FALSE(b.frame_alive);
}

TEST(RoutineEngines, TwoEnginesSteppedInTurnEachResumeTheirOwn) {
  // Declared before both engines so that the probes outlive the routine frames that point to them.
  Probe p1, p2;
  Engine e1{testing::TempSettings()};
  Host& h1 = e1.scene().CreateObject("One").AddComponent<Host>();
  Engine e2{testing::TempSettings()};
  Host& h2 = e2.scene().CreateObject("Two").AddComponent<Host>();
  h1.StartCoroutine(h1.EveryFrame(&p1));
  h2.StartCoroutine(h2.EveryFrame(&p2));
  for (int i = 0; i < 3; ++i) {
    e1.Step(0.1f);
    e2.Step(0.1f);
    e2.Step(0.1f);
  }
  // Each count is the starting step plus the engine's own frames: 1 + 3 = 4 and 1 + 3 * 2 = 7. A
  // scheduler shared between engines would mix these numbers.
  EXPECT_EQ(p1.steps, 4);
  EXPECT_EQ(p2.steps, 7);
  EXPECT_EQ(e1.routines().liveCount(), 1u);
  EXPECT_EQ(e2.routines().liveCount(), 1u);
}

}  // namespace
}  // namespace engine
