// The clip player's timing and the animator's parameters, damping and graph.
#include "engine/animation/animation.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/animation/animation_data.h"
#include "engine/animation/animator.h"
#include "engine/data/component_registry.h"
#include "engine/data/scene_loader.h"
#include "test_support.h"

namespace engine {
namespace {

using ::testing::ElementsAre;
using testing::Journal;

constexpr float kDt = 0.125f;  // exact in binary: frame counts are exact

// Gives each test its own engine with one animated object and two unattached clips. The engine has
// to be declared first, because the player below is a reference into its scene.
class AnimationTest : public ::testing::Test {
 protected:
  Engine eng{testing::TempSettings()};
  Animation& anim = eng.scene().CreateObject("Rifle").AddComponent<Animation>();
  AnimationClipPtr fire = AnimationClip::Make("fire", 0.5f);
  AnimationClipPtr idle = AnimationClip::Make("idle", 1, WrapMode::Loop);
};

// A clip takes its length divided by its speed, and the step that reaches the end already stops
// it. At speed 1 that is 0.5 / 0.125 = 4 steps, so it plays after three and has stopped after the
// fourth. Speed 2 takes two steps and speed 0.5 takes eight, which gives the counts 1 and 7.
TEST_F(AnimationTest, OnceClipPlaysForItsLengthOverItsSpeed) {
  struct Case {
    float speed;
    int framesPlaying;
  };
  for (Case c : {Case{1, 3}, Case{2, 1}, Case{0.5f, 7}}) {
    SCOPED_TRACE(c.speed);
    anim.AddClip(fire);
    anim["fire"].speed = c.speed;
    ASSERT_TRUE(anim.Play(fire));
    EXPECT_TRUE(anim.IsPlaying("fire"));
    for (int i = 0; i < c.framesPlaying; ++i) {
      eng.Step(kDt);
      EXPECT_TRUE(anim.isPlaying()) << "frame " << i;
    }
    eng.Step(kDt);
    EXPECT_FALSE(anim.isPlaying());
    EXPECT_EQ(anim["fire"].time, 0);  // rewound
  }
}

TEST_F(AnimationTest, PlayStopsTheOthersLoopRunsOnStopEnds) {
  anim.AddClip(fire);
  anim.SetDefaultClip(idle);
  anim.Play();
  // Twenty steps are 2.5 s. On a one-second loop the normalized time counts finished rounds as
  // well, so it reads 2.5 and not 0.5.
  for (int i = 0; i < 20; ++i) eng.Step(kDt);
  EXPECT_TRUE(anim.IsPlaying("idle"));
  EXPECT_NEAR(anim["idle"].normalizedTime(), 2.5, 1e-9);
  anim.Play("fire");
  EXPECT_FALSE(anim.IsPlaying("idle"));
  EXPECT_TRUE(anim.IsPlaying("fire"));
  anim.Stop();
  EXPECT_FALSE(anim.isPlaying());
  testing::LogCapture log;
  EXPECT_FALSE(anim.Play("missing"));
  EXPECT_TRUE(log.Contains("no clip named \"missing\"", LogLevel::Warning));
  // The default clip counts too: fire came in through AddClip and idle through SetDefaultClip.
  EXPECT_EQ(anim.GetClipCount(), 2);
}

TEST_F(AnimationTest, AWaitOfTheClipLengthEndsWithTheClipAndTimeStopsWhileHidden) {
  // The weapons' pattern: play, wait the clip's length, find it finished.
  struct Shooter : Behaviour {
    Animation* a = nullptr;
    AnimationClipPtr clip;
    std::vector<bool> seen;
    // Records whether the clip is still playing at the moment the wait of its length ends. The
    // clip must have been advanced before the coroutine resumes in that frame, or this would
    // record true.
    Routine Fire() {
      a->Play(clip);
      co_await WaitSeconds(clip->length);
      seen.push_back(a->isPlaying());
    }
  };
  auto& s = anim.gameObject().AddComponent<Shooter>();
  s.a = &anim;
  s.clip = fire;
  eng.Step(kDt);
  s.StartCoroutine(s.Fire());
  eng.RunFrames(8, 1 / kDt);
  EXPECT_THAT(s.seen, ElementsAre(false));

  anim.Play(fire);
  eng.Step(kDt);
  // The clip is one step in when its object goes inactive. The ten steps that follow are 1.25 s,
  // well past its 0.5 s length, yet it must still be playing at 0.125 s afterwards.
  anim.gameObject().SetActive(false);
  for (int i = 0; i < 10; ++i) eng.Step(kDt);
  anim.gameObject().SetActive(true);
  EXPECT_TRUE(anim.IsPlaying("fire"));
  EXPECT_DOUBLE_EQ(anim["fire"].time, kDt);
}

TEST_F(AnimationTest, DefaultClipPlaysAutomaticallyWhenEnabled) {
  GameObject& o = eng.scene().CreateObject("Melee");
  // The object is inactive while the player is set up, so the default clip is in place before
  // activation starts it. No Play call is made.
  o.SetActive(false);
  auto& a = o.AddComponent<Animation>();
  a.SetDefaultClip(fire);
  o.SetActive(true);
  EXPECT_TRUE(a.IsPlaying("fire"));
}

// Damping against the spring's closed form, step by step.
TEST(AnimatorTest, DampedFloatFollowsTheSpringWithoutOvershoot) {
  Engine eng{testing::TempSettings()};
  auto& a = eng.scene().CreateObject("Head").AddComponent<Animator>();
  // The arguments after the name are the target, the damping time and the time step. The parameter
  // is not declared beforehand and starts from 0.
  a.SetFloat("speed", 5, 2, 0.1f);
  // x is 2 / damping time * step = 2 / 2 * 0.1 = 0.1, and decay is a polynomial approximation of
  // exp(-x), about 0.905.
  const double x = 0.1, decay = 1 / (1 + x + 0.48 * x * x + 0.235 * x * x * x);
  // The first call starts 5 below the target with no velocity. The distance of -5 times the step
  // adds -0.5, so the result is 5 - 5.5 * 0.905, about 0.023.
  EXPECT_NEAR(a.GetFloat("speed"), 5 + (-5 - 0.5) * decay, 1e-5);
  float last = a.GetFloat("speed");
  for (int i = 0; i < 200; ++i) {
    a.SetFloat("speed", 5, 2, 0.1f);
    ASSERT_GE(a.GetFloat("speed"), last);
    ASSERT_LE(a.GetFloat("speed"), 5.0f);
    last = a.GetFloat("speed");
  }
  EXPECT_NEAR(last, 5, 1e-3);
  // A shorter damping time gets closer in the same steps.
  auto& b = eng.scene().CreateObject("Rig").AddComponent<Animator>();
  auto& c = eng.scene().CreateObject("Rig2").AddComponent<Animator>();
  for (int i = 0; i < 5; ++i) {
    b.SetFloat("speed", 5, 2, 0.1f);
    c.SetFloat("speed", 5, 0.5f, 0.1f);
  }
  EXPECT_GT(c.GetFloat("speed"), b.GetFloat("speed"));
  // A damping time of 0 takes the target at once, even with the value on its way to 5.
  b.SetFloat("speed", 1, 0, 0.1f);
  EXPECT_EQ(b.GetFloat("speed"), 1);
}

// Records the hooks of the state it sits on.
struct HookRecorder : StateBehaviourCloneable<HookRecorder> {
  // Not owned. It stays null until Wire sets it, and the hooks write through it unchecked, so a
  // graph with recorders must be wired before its first step.
  Journal* journal = nullptr;
  std::string label;
  void OnStateEnter(Animator&, const AnimatorStateInfo& i) override { journal->push_back("enter " + i.name); }
  void OnStateExit(Animator&, const AnimatorStateInfo& i) override { journal->push_back("exit " + i.name); }
};

class AnimatorGraphTest : public ::testing::Test {
 protected:
  void SetUp() override {
    data::StateBehaviourRegistry::Instance()
        .Register<HookRecorder>("HookRecorder")
        .Field("label", &HookRecorder::label);
    data::RegisterAnimationComponents(registry);
  }
  // The scope outlives the return expression, so lifecycle calls wait until the whole scene has
  // been built. Malformed JSON throws from parse and does not become a load error.
  data::SceneBuildResult Build(const char* text) {
    auto scope = eng.scene().DeferLifecycle();
    return data::BuildScene(eng.scene(), nlohmann::json::parse(text), "t", registry);
  }
  void Wire(Animator& a) {
    for (const char* s : {"Idle", "Run", "Jump"})
      if (auto* h = a.GetBehaviour<HookRecorder>(s)) h->journal = &j;
  }
  // Declared before the engine and so destroyed after it: the recorders in the engine's scene hold
  // a pointer to this.
  Journal j;
  data::ComponentRegistry registry;
  Engine eng{testing::TempSettings()};
};

// Idle and Jump state their own length while Run takes it from its clip. Jump can be entered from
// whichever state is current, and its way back has no condition but an exit time of 1, the end of
// its length.
constexpr const char* kGraph = R"({"objects": [{"name": "Player", "components": [{"type": "Animator", "fields": {
  "controller": {"name": "body",
    "parameters": [{"name": "speed", "type": "float"}, {"name": "jump", "type": "trigger"},
                   {"name": "grounded", "type": "bool", "default": true}, {"name": "stance", "type": "int"}],
    "states": [
      {"name": "Idle", "length": 1, "loop": true, "behaviours": [{"type": "HookRecorder"}]},
      {"name": "Run", "clip": {"name": "run", "length": 0.8, "loop": true}, "behaviours": [{"type": "HookRecorder"}]},
      {"name": "Jump", "length": 0.5, "behaviours": [{"type": "HookRecorder", "fields": {"label": "j"}}]}],
    "defaultState": "Idle",
    "transitions": [
      {"from": "any", "to": "Jump", "conditions": [{"parameter": "jump", "mode": "if"}]},
      {"from": "Idle", "to": "Run", "conditions": [{"parameter": "speed", "mode": "greater", "threshold": 0.1},
                                                   {"parameter": "grounded", "mode": "if"}]},
      {"from": "Run", "to": "Idle", "conditions": [{"parameter": "speed", "mode": "less", "threshold": 0.1}]},
      {"from": "Jump", "to": "Idle", "exitTime": 1}]}}}]}]})";

TEST_F(AnimatorGraphTest, TransitionsOnConditionsTriggersAndExitTimeWithHooksInOrder) {
  auto result = Build(kGraph);
  ASSERT_TRUE(result.ok()) << result.errors.front();
  auto* a = eng.scene().Find("Player")->GetComponent<Animator>();
  ASSERT_NE(a, nullptr);
  Wire(*a);
  // Building does not enter a state; the first step does. That leaves room to wire the recorders
  // before the first enter hook.
  EXPECT_EQ(a->GetCurrentAnimatorStateInfo().name, "");
  eng.Step(kDt);
  EXPECT_THAT(j, ElementsAre("enter Idle"));

  a->SetFloat("speed", 2);
  // grounded defaults to true, so it is cleared to hold back a transition whose speed condition, 2
  // > 0.1, is already met.
  a->SetBool("grounded", false);
  eng.Step(kDt);
  EXPECT_TRUE(a->GetCurrentAnimatorStateInfo().IsName("Idle"));  // both conditions needed
  a->SetBool("grounded", true);
  eng.Step(kDt);
  EXPECT_TRUE(a->GetCurrentAnimatorStateInfo().IsName("Run"));
  EXPECT_FLOAT_EQ(a->GetCurrentAnimatorStateInfo().length, 0.8f);

  a->SetTrigger("jump");
  EXPECT_TRUE(a->GetBool("jump"));
  eng.Step(kDt);
  EXPECT_TRUE(a->GetCurrentAnimatorStateInfo().IsName("Jump"));
  EXPECT_FALSE(a->GetBool("jump"));  // consumed
  // Jump lasts 0.5 s: three more frames in it, then back to Idle on the fourth.
  for (int i = 0; i < 3; ++i) {
    eng.Step(kDt);
    EXPECT_TRUE(a->GetCurrentAnimatorStateInfo().IsName("Jump")) << i;
  }
  // The fourth step brings Jump to 4 * 0.125 = 0.5 s, which is its exit time.
  eng.Step(kDt);
  // speed is still 2: Idle goes on to Run on the next evaluation.
  EXPECT_TRUE(a->GetCurrentAnimatorStateInfo().IsName("Idle"));
  eng.Step(kDt);
  EXPECT_THAT(j, ElementsAre("enter Idle", "exit Idle", "enter Run", "exit Run", "enter Jump", "exit Jump",
                             "enter Idle", "exit Idle", "enter Run"));
}

// No step is run here: the recorders are not wired, and an enter hook would write through a null
// journal.
TEST_F(AnimatorGraphTest, ParametersAreCheckedAgainstTheControllerAndCopiesOwnTheirBehaviours) {
  ASSERT_TRUE(Build(kGraph).ok());
  GameObject* player = eng.scene().Find("Player");
  auto* a = player->GetComponent<Animator>();
  testing::LogCapture log;
  a->SetFloat("missing", 1);
  // speed is declared as a float, so a bool write is refused with a warning and the value stays 0.
  a->SetBool("speed", true);
  EXPECT_FALSE(a->HasParameter("missing"));
  EXPECT_EQ(a->GetFloat("speed"), 0);
  EXPECT_TRUE(log.Contains("no parameter \"missing\"", LogLevel::Warning));
  EXPECT_TRUE(log.Contains("is a float, not a bool", LogLevel::Warning));
  a->SetInteger("stance", 2);
  EXPECT_EQ(a->GetInteger("stance"), 2);

  // The copy takes over current parameter values, such as the stance of 2, but gets behaviour
  // objects of its own with their fields copied.
  GameObject& copy = eng.scene().Instantiate(*player);
  auto* b = copy.GetComponent<Animator>();
  EXPECT_EQ(b->GetInteger("stance"), 2);
  EXPECT_NE(b->GetBehaviour<HookRecorder>("Jump"), a->GetBehaviour<HookRecorder>("Jump"));
  EXPECT_EQ(b->GetBehaviour<HookRecorder>("Jump")->label, "j");

  // Without a graph, parameters are made on first use.
  auto& loose = eng.scene().CreateObject("Weapon").AddComponent<Animator>();
  loose.SetBool("jump", true);
  EXPECT_TRUE(loose.GetBool("jump"));
}

TEST_F(AnimatorGraphTest, BadGraphsAreLoadErrors) {
  struct Case {
    const char* name;
    const char* controller;
    const char* error;
  };
  // A case keeps the rest of its graph valid so that it fails for its own reason: the bad mode
  // tests a parameter that is declared.
  const Case cases[] = {
      {"unknown state", R"({"states": [{"name": "A"}], "transitions": [{"from": "A", "to": "B"}]})", "no state named"},
      {"unknown parameter",
       R"({"states": [{"name": "A"}], "transitions": [{"from": "A", "to": "A", "conditions": [{"parameter": "p", "mode": "if"}]}]})",
       "no parameter named"},
      {"bad mode",
       R"({"parameters": [{"name": "p", "type": "bool"}], "states": [{"name": "A"}], "transitions": [{"from": "A", "to": "A", "conditions": [{"parameter": "p", "mode": "sometimes"}]}]})",
       "condition mode"},
      {"no states", R"({"states": []})", "at least one state"},
      {"unknown behaviour", R"({"states": [{"name": "A", "behaviours": [{"type": "Nope"}]}]})",
       "unknown state behaviour"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string scene =
        std::string(R"({"objects": [{"name": "X", "components": [{"type": "Animator", "fields": {"controller": )") +
        c.controller + "}}]}]}";
    auto result = Build(scene.c_str());
    ASSERT_FALSE(result.ok());
    EXPECT_THAT(result.errors.front(), ::testing::HasSubstr(c.error));
  }
}

TEST_F(AnimatorGraphTest, ClipsFromSceneDataByDeclarationAndByName) {
  auto result = Build(R"({"objects": [
    {"name": "A", "components": [{"type": "Animation", "fields": {
       "clips": [{"name": "reload", "length": 2}], "clip": {"name": "ready", "length": 0.25}}}]},
    {"name": "B", "components": [{"type": "Animation", "fields": {"clip": "reload", "playAutomatically": false}}]}]})");
  ASSERT_TRUE(result.ok()) << result.errors.front();
  auto* a = eng.scene().Find("A")->GetComponent<Animation>();
  auto* b = eng.scene().Find("B")->GetComponent<Animation>();
  EXPECT_TRUE(a->IsPlaying("ready"));
  EXPECT_EQ(a->GetClipCount(), 2);
  EXPECT_FALSE(b->isPlaying());
  EXPECT_EQ(b->clip, a->state("reload")->clip);  // one shared clip
  // A name that no object declares is a load error, not an empty clip.
  EXPECT_FALSE(
      Build(
          R"({"objects": [{"name": "C", "components": [{"type": "Animation", "fields": {"clip": "never-declared"}}]}]})")
          .ok());
}

}  // namespace
}  // namespace engine
