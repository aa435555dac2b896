// The shipped boot scene loads clean against the game's registered types and
// takes the deployment settings.
#include <gtest/gtest.h>

#include <string>

#include "client/account/signin_registration.h"
#include "client/account/word_check_config.h"
#include "client/core/game_app.h"
#include "engine/data/scene_library.h"
#include "engine/runtime/engine.h"
#include "fsm/fsm.h"
#include "fsm/machine.h"
#include "fsm/project.h"
#include "fsm/runtime.h"
#include "game/bots/boot_screens.h"
#include "game/bots/engine_bot_view.h"
#include "game/game_types.h"
#include "tests/remove_at_exit.h"

namespace ferrox::bots {
namespace {

std::string ScenesFolder() { return FERROX_SOURCE_DIR "/game/scenes"; }

TEST(BootScene, LoadsCleanAndTakesTheDeploymentSettings) {
  game::RegisterGameTypes();
  engine::data::SceneLibrary library(ScenesFolder());
  std::vector<std::string> errors;
  ASSERT_TRUE(fsm::LoadProjectFile(library.folder() + "/project.json", fsm::Runtime::Instance(), errors));
  EXPECT_TRUE(errors.empty()) << errors.front();

  engine::Engine eng({.dataPath = ferrox::test::ScratchPath("ferrox-boot-scene").string()});
  engine::data::SceneBuildResult result;
  eng.RegisterScene("boot", [&](engine::Scene& s) { result = library.Build(s, "boot"); });
  eng.LoadScene("boot");
  for (const auto& e : result.errors) ADD_FAILURE() << e;
  for (const auto& w : result.warnings) ADD_FAILURE() << w;

  std::string problem;
  ASSERT_TRUE(account::ApplyDeploymentSettings(eng.scene(), "127.0.0.1", 1, "http://127.0.0.1:2/maskword/maskwords.php",
                                               problem))
      << problem;
  EXPECT_EQ(eng.scene().FindObjectOfType<GameApp>(true)->port, 1);
  EXPECT_EQ(eng.scene().FindObjectOfType<account::WordCheckConfig>(true)->checkUrl,
            "http://127.0.0.1:2/maskword/maskwords.php");

  // Every screen the bots read is in the scene; the version check shows first.
  EngineBotView view(eng);
  for (auto path : {boot::kLoginName, boot::kLoginPassword, boot::kRegistName, boot::kRegistPassword, boot::kNickInput,
                    boot::kMessageText, boot::kReadyName, boot::kReadyUid})
    EXPECT_TRUE(view.ReadLabel(path).has_value()) << path;
  eng.Step(1.0f / 60);
  EXPECT_TRUE(view.IsShowing(boot::kVersionPanel));
  EXPECT_FALSE(view.IsShowing(boot::kLoginPanel));
  bool start = false;
  for (const auto& c : view.Children(boot::kReadyPanel)) start |= c.path == boot::kReadyStart;
  EXPECT_TRUE(start);
}

// The ready state hands off: its start button loads the scene the machine's
// "nextScene" names, keeping the Boot object; with none named it says so and
// stays ready.
TEST(BootScene, ReadyStartButtonLoadsTheNextScene) {
  game::RegisterGameTypes();
  engine::data::SceneLibrary library(ScenesFolder());
  std::vector<std::string> errors;
  ASSERT_TRUE(fsm::LoadProjectFile(library.folder() + "/project.json", fsm::Runtime::Instance(), errors));
  engine::Engine eng({.dataPath = ferrox::test::ScratchPath("ferrox-boot-handoff").string()});
  library.RegisterAll(eng);
  eng.LoadScene("boot");
  eng.Step(1.0f / 60);
  fsm::Machine* flow = fsm::Fsm::Find(*eng.scene().Find("Boot"), "启动流程");
  ASSERT_NE(flow, nullptr);
  EngineBotView view(eng);

  // The shipped scene goes on to the lobby; with no scene named it stays ready.
  fsm::Variable* next = flow->Variables().Find("nextScene");
  ASSERT_TRUE(next && next->As<std::string>());
  EXPECT_EQ(*next->As<std::string>(), "lobby");
  next->value = std::string();
  flow->FireForTest("检测昵称", "HAS_NICK");
  ASSERT_EQ(flow->ActiveStateName(), "准备就绪");
  ASSERT_TRUE(view.IsShowing(boot::kReadyPanel));
  ASSERT_TRUE(view.Click(boot::kReadyStart));
  for (int i = 0; i < 3; ++i) eng.Step(1.0f / 60);
  EXPECT_TRUE(view.IsShowing(boot::kMessagePanel));
  EXPECT_EQ(view.ReadLabel(boot::kMessageText), "游戏内容尚未开放");
  ASSERT_TRUE(view.Click(boot::kMessageOk));
  eng.Step(1.0f / 60);
  EXPECT_EQ(flow->ActiveStateName(), "准备就绪");

  next->value = std::string("lobby");
  ASSERT_TRUE(view.Click(boot::kReadyStart));
  for (int i = 0; i < 3; ++i) eng.Step(1.0f / 60);
  EXPECT_EQ(eng.activeSceneName(), "lobby");
  EXPECT_NE(eng.scene().Find("Lobby"), nullptr);
  EXPECT_NE(eng.scene().Find("Boot"), nullptr);                                // the core objects stay
  EXPECT_EQ(eng.scene().FindIncludingInactive("Canvas/ReadyPanel"), nullptr);  // the boot screens are gone
}

}  // namespace
}  // namespace ferrox::bots
