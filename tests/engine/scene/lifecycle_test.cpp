// Lifecycle order of behaviours: awake/enable/start/update/late update,
// deferred creation, activation changes, end-of-frame destruction, pause,
// and exceptions escaping a hook.
#include <gtest/gtest.h>

#include <stdexcept>

#include "test_support.h"

namespace engine {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::Journal;
using testing::LogCapture;
using testing::Recorder;

// The tests drive a real engine by hand: they build objects, attach Recorder behaviours that
// append "<name>.<Hook>" to the journal j, call Step for each frame, and compare the journal.
// ElementsAre checks the full sequence, so an extra, missing or reordered hook fails the test.
// Clearing j between phases limits an expectation to what happened since the last clear. Spawner,
// Killer and Thrower act from inside the frame, to show what a creation, destruction or exception
// does to a pass that is already running.
class LifecycleTest : public ::testing::Test {
 protected:
  // Members are destroyed in reverse order of declaration, so j must stay above eng: the Recorders
  // hold a raw pointer to it and write to it while the engine goes down.
  Journal j;  // outlives the engine, whose shutdown still records
  Engine eng{testing::TempSettings()};
  Scene& scene() { return eng.scene(); }
};

TEST_F(LifecycleTest, SceneLoadAwakesParentsFirstAndStartsBeforeFirstUpdate) {
  eng.RegisterScene("s", [&](Scene& s) {
    GameObject& p = s.CreateObject("P");
    GameObject& c = s.CreateObject("C", &p);
    c.AddComponent<Recorder>(&j, "C");  // added before its parent's: Awake still goes parent first
    p.AddComponent<Recorder>(&j, "P");
    EXPECT_THAT(j, IsEmpty()) << "fields are set before Awake during a scene build";
  });
  eng.LoadScene("s");
  EXPECT_THAT(j, ElementsAre("P.Awake", "P.OnEnable", "C.Awake", "C.OnEnable"));
  j.clear();
  eng.Step(0.1f);
  EXPECT_THAT(j, ElementsAre("P.Start", "C.Start", "C.Update", "P.Update", "C.LateUpdate", "P.LateUpdate"))
      << "Start follows enable order, Update the order components were added";
  j.clear();
  eng.Step(0.1f);
  // No Start this time: it runs once per behaviour, before its first Update.
  EXPECT_THAT(j, ElementsAre("C.Update", "P.Update", "C.LateUpdate", "P.LateUpdate"));
}

// Outside a scene build, AddComponent on an active object runs Awake and OnEnable before it
// returns. Only Start waits for the next Step.
TEST_F(LifecycleTest, AddComponentOnActiveObjectAwakesAtOnceAndStartsNextFrame) {
  GameObject& o = scene().CreateObject("O");
  o.AddComponent<Recorder>(&j, "A");
  EXPECT_THAT(j, ElementsAre("A.Awake", "A.OnEnable"));
  j.clear();
  eng.Step(0.1f);
  EXPECT_THAT(j, ElementsAre("A.Start", "A.Update", "A.LateUpdate"));
}

// Creates one object with a Recorder during its first Update.
class Spawner : public Behaviour {
 public:
  explicit Spawner(Journal* j) : j_(j) {}
  void Update() override {
    if (done_) return;
    // Without this guard the second Step would spawn another object, and its Awake and OnEnable
    // would show up in the second expectation.
    done_ = true;
    GameObject& o = scene().CreateObject("Spawned");
    o.AddComponent<Recorder>(j_, "N");
  }

 private:
  Journal* j_;
  bool done_ = false;
};

TEST_F(LifecycleTest, ObjectCreatedDuringUpdateStartsNextFrame) {
  scene().CreateObject("S").AddComponent<Spawner>(&j);
  // The Spawner runs in this frame's Update pass. The object it adds is awake at once but does not
  // join the pass already under way.
  eng.Step(0.1f);
  EXPECT_THAT(j, ElementsAre("N.Awake", "N.OnEnable")) << "no Start or Update in the frame of creation";
  j.clear();
  eng.Step(0.1f);
  EXPECT_THAT(j, ElementsAre("N.Start", "N.Update", "N.LateUpdate"));
}

TEST_F(LifecycleTest, DeactivationDisablesSubtreeAndReactivationDoesNotStartAgain) {
  GameObject& p = scene().CreateObject("P");
  GameObject& c = scene().CreateObject("C", &p);
  p.AddComponent<Recorder>(&j, "P");
  c.AddComponent<Recorder>(&j, "C");
  eng.Step(0.1f);
  j.clear();
  // Hooks run inside SetActive, parent before child, so the journal can be checked without a Step.
  p.SetActive(false);
  EXPECT_THAT(j, ElementsAre("P.OnDisable", "C.OnDisable"));
  EXPECT_FALSE(c.activeInHierarchy());
  // The child keeps its own flag. Only its state in the hierarchy follows the parent, which is why
  // reactivating P brings C back.
  EXPECT_TRUE(c.activeSelf());
  j.clear();
  eng.Step(0.1f);
  EXPECT_THAT(j, IsEmpty());
  p.SetActive(true);
  EXPECT_THAT(j, ElementsAre("P.OnEnable", "C.OnEnable"));
  j.clear();
  eng.Step(0.1f);
  // No Start for either: both had theirs in the Step before the deactivation.
  EXPECT_THAT(j, ElementsAre("P.Update", "C.Update", "P.LateUpdate", "C.LateUpdate"));
}

TEST_F(LifecycleTest, InactiveChildIsNotTouchedByParentActivation) {
  GameObject& p = scene().CreateObject("P");
  GameObject& c = scene().CreateObject("C", &p);
  c.SetActive(false);
  c.AddComponent<Recorder>(&j, "C");
  EXPECT_THAT(j, IsEmpty()) << "no Awake on an inactive object";
  // Toggling the parent changes nothing for C, whose own flag is still false. Its Awake stays
  // pending until the first time it is really active.
  p.SetActive(false);
  p.SetActive(true);
  EXPECT_THAT(j, IsEmpty());
  c.SetActive(true);
  EXPECT_THAT(j, ElementsAre("C.Awake", "C.OnEnable"));
}

TEST_F(LifecycleTest, DisabledBehaviourAwakesButStartsOnlyOnceEnabled) {
  GameObject& o = scene().CreateObject("O");
  auto& r = o.AddComponent<Recorder>(&j, "R");
  // The Recorder was awake and enabled on being added. Disabling it before any Step keeps its
  // Start pending, and the clear drops Awake, OnEnable and OnDisable from the journal.
  r.SetEnabled(false);
  j.clear();
  eng.Step(0.1f);
  EXPECT_THAT(j, IsEmpty());
  r.SetEnabled(true);
  EXPECT_THAT(j, ElementsAre("R.OnEnable"));
  j.clear();
  eng.Step(0.1f);
  EXPECT_THAT(j, ElementsAre("R.Start", "R.Update", "R.LateUpdate"));
}

// Destroys its target during Update.
class Killer : public Behaviour {
 public:
  GameObjectHandle target;
  void Update() override {
    // The handle gives null until the test sets a target and again once the target is gone, so
    // Update does nothing in those frames.
    if (GameObject* t = target.Get()) Destroy(*t);
  }
};

TEST_F(LifecycleTest, DestroyTakesEffectAtEndOfFrameChildrenDestroyedFirst) {
  GameObject& k = scene().CreateObject("K");
  GameObject& p = scene().CreateObject("P");
  GameObject& c = scene().CreateObject("C", &p);
  // Killer is added before the Recorders, so it updates first. P and C are therefore already
  // queued for destruction when their own Update and LateUpdate run.
  auto& killer = k.AddComponent<Killer>();
  p.AddComponent<Recorder>(&j, "P");
  c.AddComponent<Recorder>(&j, "C");
  const GameObjectHandle hp = p.handle(), hc = c.handle();
  eng.Step(0.1f);
  j.clear();
  killer.target = hp;
  eng.Step(0.1f);
  // The two teardown hooks run in opposite orders: OnDisable goes parent first, OnDestroy child
  // first.
  EXPECT_THAT(j, ElementsAre("P.Update", "C.Update", "P.LateUpdate", "C.LateUpdate", "P.OnDisable", "C.OnDisable",
                             "C.OnDestroy", "P.OnDestroy"))
      << "the destroyed objects finish their frame";
  EXPECT_FALSE(hp.IsAlive());
  EXPECT_FALSE(hc.IsAlive());
  EXPECT_EQ(hc.Get(), nullptr);
  // Only K is left.
  EXPECT_EQ(scene().objectCount(), 1u);
  EXPECT_EQ(scene().Find("P"), nullptr);
}

TEST_F(LifecycleTest, DestroyedComponentLeavesItsObject) {
  GameObject& o = scene().CreateObject("O");
  auto& r = o.AddComponent<Recorder>(&j, "R");
  ComponentHandle<Recorder> h(r);
  eng.Step(0.1f);
  j.clear();
  // Called between frames, so the component is hidden from lookup now but still gets one whole
  // frame before OnDisable and OnDestroy.
  Destroy(r);
  EXPECT_EQ(o.GetComponent<Recorder>(), nullptr) << "a component queued for destruction is no longer found";
  eng.Step(0.1f);
  EXPECT_THAT(j, ElementsAre("R.Update", "R.LateUpdate", "R.OnDisable", "R.OnDestroy"));
  EXPECT_FALSE(h.IsAlive());
  EXPECT_TRUE(o.handle().IsAlive());
  EXPECT_TRUE(o.components().empty());
}

TEST_F(LifecycleTest, DestroyWithDelayWaitsForFrameTime) {
  GameObject& o = scene().CreateObject("O");
  const auto h = o.handle();
  // Frame time adds up to 0.1, 0.2, then 0.3. The third step is the first to pass 0.25, so the
  // object survives two steps and goes in the third.
  Destroy(o, 0.25f);
  eng.Step(0.1f);
  eng.Step(0.1f);
  EXPECT_TRUE(h.IsAlive());
  eng.Step(0.1f);
  EXPECT_FALSE(h.IsAlive());
}

// Throws a std::exception from one hook and a plain int from the other, to cover both the message
// with a text and the "Unknown exception" one.
class Thrower : public Behaviour {
 public:
  void Update() override { throw std::runtime_error("boom"); }
  void LateUpdate() override { throw 42; }
};

TEST_F(LifecycleTest, ExceptionInOneBehaviourDoesNotStopTheOthers) {
  LogCapture log;
  GameObject& o = scene().CreateObject("Broken");
  o.AddComponent<Thrower>();
  o.AddComponent<Recorder>(&j, "R");
  eng.Step(0.1f);
  eng.Step(0.1f);
  EXPECT_THAT(j,
              ElementsAre("R.Awake", "R.OnEnable", "R.Start", "R.Update", "R.LateUpdate", "R.Update", "R.LateUpdate"));
  EXPECT_TRUE(log.Contains("Update on \"Broken\": boom"));
  EXPECT_TRUE(log.Contains("Unknown exception in engine::(anonymous namespace)::Thrower.LateUpdate"));
  // Two hooks over two frames make four errors, so a behaviour that throws is still called in the
  // next frame.
  EXPECT_EQ(log.Count(LogLevel::Error), 4u);
}

TEST_F(LifecycleTest, PauseReachesEnabledBehaviours) {
  GameObject& a = scene().CreateObject("A");
  GameObject& b = scene().CreateObject("B");
  a.AddComponent<Recorder>(&j, "A");
  b.AddComponent<Recorder>(&j, "B");
  // B is inactive and so hears neither change. The repeated SetPaused(true) below adds no second
  // "A.Pause".
  b.SetActive(false);
  j.clear();
  eng.app().SetPaused(true);
  eng.app().SetPaused(true);
  eng.app().SetPaused(false);
  EXPECT_THAT(j, ElementsAre("A.Pause", "A.Resume"));
}

TEST_F(LifecycleTest, EngineShutdownDisablesAndDestroysEverything) {
  {
    // The inner scope ends the engine before the expectation, while j from the fixture is still
    // there to be written to.
    Engine local(testing::TempSettings());
    GameObject& o = local.scene().CreateObject("O");
    o.AddComponent<Recorder>(&j, "R");
    local.Step(0.1f);
    j.clear();
  }
  EXPECT_THAT(j, ElementsAre("R.OnDisable", "R.OnDestroy"));
}

TEST_F(LifecycleTest, LateUpdateFollowsEnablingAfterFramesWithoutAny) {
  // Frames where no behaviour has a LateUpdate skip the pass; a behaviour
  // that has one joins, leaves and rejoins it as it is enabled and disabled.
  GameObject& quiet = scene().CreateObject("Quiet");
  quiet.AddComponent<Behaviour>();
  eng.RunFrames(2);
  GameObject& o = scene().CreateObject("O");
  auto& r = o.AddComponent<Recorder>(&j, "R");
  eng.Step(0.1f);
  r.SetEnabled(false);
  eng.Step(0.1f);
  r.SetEnabled(true);
  eng.Step(0.1f);
  // Queued between frames, so R still updates in the next Step and is destroyed at its end. The
  // Step after that must add nothing.
  Destroy(o);
  eng.Step(0.1f);
  eng.Step(0.1f);
  EXPECT_THAT(j,
              ElementsAre("R.Awake", "R.OnEnable", "R.Start", "R.Update", "R.LateUpdate", "R.OnDisable", "R.OnEnable",
                          "R.Update", "R.LateUpdate", "R.Update", "R.LateUpdate", "R.OnDisable", "R.OnDestroy"));
}

}  // namespace
}  // namespace engine
