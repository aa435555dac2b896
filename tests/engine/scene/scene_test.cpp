// Scene loading by name: replacement at a safe point of the frame,
// DontDestroyOnLoad, time since level load.
#include <gtest/gtest.h>

#include "test_support.h"

namespace engine {
namespace {

using ::testing::ElementsAre;
using testing::Journal;
using testing::LogCapture;
using testing::Recorder;

// Loads a scene from its Update once asked to.
class Loader : public Behaviour {
 public:
  std::string next;
  void Update() override {
    if (!next.empty()) engine().LoadScene(std::exchange(next, {}));
  }
};

class SceneLoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    eng.RegisterScene("first", [this](Scene& s) {
      GameObject& keep = s.CreateObject("Keeper");
      keep.AddComponent<Recorder>(&j, "keep");
      loader = &keep.AddComponent<Loader>();
      DontDestroyOnLoad(keep);
      GameObject& child = s.CreateObject("KeptChild", &keep);
      DontDestroyOnLoad(child);  // keeps its root's tree, harmless
      s.CreateObject("Level1").AddComponent<Recorder>(&j, "l1");
    });
    eng.RegisterScene("second", [this](Scene& s) { s.CreateObject("Level2").AddComponent<Recorder>(&j, "l2"); });
  }
  Journal j;
  Engine eng{testing::TempSettings()};
  Loader* loader = nullptr;
};

TEST_F(SceneLoadTest, LoadDuringFrameReplacesAllButKeptObjectsAtEndOfFrame) {
  eng.LoadScene("first");
  eng.Step(0.5f);
  eng.Step(0.5f);
  EXPECT_DOUBLE_EQ(eng.time().timeSinceLevelLoad, 1.0);
  j.clear();
  loader->next = "second";
  eng.Step(0.5f);
  EXPECT_THAT(j, ElementsAre("keep.Update", "l1.Update", "keep.LateUpdate", "l1.LateUpdate", "l1.OnDisable",
                             "l1.OnDestroy", "l2.Awake", "l2.OnEnable"));
  EXPECT_EQ(eng.activeSceneName(), "second");
  EXPECT_EQ(eng.scene().Find("Level1"), nullptr);
  EXPECT_NE(eng.scene().Find("Level2"), nullptr);
  EXPECT_NE(eng.scene().Find("Keeper/KeptChild"), nullptr);
  EXPECT_DOUBLE_EQ(eng.time().timeSinceLevelLoad, 0.0);
  EXPECT_DOUBLE_EQ(eng.time().time, 1.5);
  j.clear();
  eng.Step(0.25f);
  EXPECT_THAT(j, ElementsAre("l2.Start", "keep.Update", "l2.Update", "keep.LateUpdate", "l2.LateUpdate"));
  EXPECT_DOUBLE_EQ(eng.time().timeSinceLevelLoad, 0.25);
}

// A load asked for outside a frame under a hold (a network callback's) waits
// for the last hold to end, so the asker is not destroyed inside its call.
TEST_F(SceneLoadTest, LoadUnderAHoldWaitsForTheLastHoldToEnd) {
  eng.LoadScene("first");
  GameObject* level1 = eng.scene().Find("Level1");
  ASSERT_NE(level1, nullptr);
  {
    Engine::SceneLoadHold outer(eng);
    {
      Engine::SceneLoadHold inner(eng);
      eng.LoadScene("second");
      EXPECT_EQ(eng.scene().Find("Level1"), level1);
    }
    EXPECT_EQ(eng.activeSceneName(), "first");
    EXPECT_EQ(eng.scene().Find("Level1"), level1) << "still held by the outer hold";
  }
  EXPECT_EQ(eng.activeSceneName(), "second");
  EXPECT_EQ(eng.scene().Find("Level1"), nullptr);
  EXPECT_NE(eng.scene().Find("Level2"), nullptr);
}

TEST_F(SceneLoadTest, UnknownSceneIsLoggedAndIgnored) {
  LogCapture log;
  eng.LoadScene("first");
  eng.LoadScene("nowhere");
  EXPECT_TRUE(log.Contains("no scene named \"nowhere\""));
  EXPECT_EQ(eng.activeSceneName(), "first");
  EXPECT_NE(eng.scene().Find("Level1"), nullptr);
}

}  // namespace
}  // namespace engine
