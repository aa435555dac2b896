/*
 * Ties the sign-in actions and components to the names they are registered under, and puts
 * deployment settings into a scene. The two Register functions only fill the registries they are
 * given. ApplyDeploymentSettings instead searches the scene for the objects that hold the
 * account-server address and the word-check URL.
 */
#include "client/account/signin_registration.h"

#include "client/account/action_category.h"
#include "client/account/ferrox_check_nick.h"
#include "client/account/ferrox_login_action.h"
#include "client/account/ferrox_regist_action.h"
#include "client/account/ferrox_regist_nick.h"
#include "client/account/game_version_action.h"
#include "client/account/nick_limit_len.h"
#include "client/account/nick_sensive_action.h"
#include "client/account/set_player_name.h"
#include "client/account/word_check_config.h"
#include "client/core/game_app.h"
#include "engine/data/component_registry.h"
#include "engine/scene/scene.h"
#include "fsm/action_registry.h"

namespace ferrox::account {

void RegisterSigninActions(fsm::ActionRegistry& r) {
  const std::string category(kActionCategory);
  r.Register<GameVersionAction>("GameVersionAction", category);
  r.Register<FerroxLoginAction>("FerroxLoginAction", category, "账号登录状态机");
  r.Register<FerroxRegistAction>("FerroxRegistAction", category, "账号登录状态机");
  r.Register<FerroxCheckNick>("FerroxCheckNick", category, "检测昵称");
  r.Register<FerroxRegistNick>("FerroxRegistNick", category, "注册昵称");
  r.Register<NickSensiveAction>("NickSensiveAction", category, "检测昵称");
}

// Each Field pairs a name with a pointer to member, so renaming a member means changing the
// pointer here while the string can stay.
void RegisterSigninComponents(engine::data::ComponentRegistry& r) {
  r.Register<WordCheckConfig>("WordCheckConfig").Field("checkUrl", &WordCheckConfig::checkUrl);
  r.Register<NickLimitLen>("NickLimitLen")
      .Field("MessageInputMaxLength", &NickLimitLen::MessageInputMaxLength)
      .Field("inputCmp", &NickLimitLen::inputCmp);
  r.Register<SetPlayerName>("SetPlayerName");
}

// An empty host or checkUrl leaves the scene's own value in place, and port is used only together
// with a host. On failure the reason goes into problem, but earlier steps are not undone: with a
// host given and no WordCheckConfig for the URL, the address has already been changed. On success
// problem is not touched.
bool ApplyDeploymentSettings(engine::Scene& scene, const std::string& host, int port, const std::string& checkUrl,
                             std::string& problem) {
  if (!host.empty()) {
    GameApp* app = scene.FindObjectOfType<GameApp>(true);
    if (!app) {
      problem = "the scene has no GameApp to take the account-server address";
      return false;
    }
    app->host = host;
    app->port = port;
  }
  if (!checkUrl.empty()) {
    WordCheckConfig* words = scene.FindObjectOfType<WordCheckConfig>(true);
    if (!words) {
      problem = "the scene has no WordCheckConfig to take the word-check URL";
      return false;
    }
    words->checkUrl = checkUrl;
    // Called after the assignment so that it runs with the new URL in place.
    words->Apply();
  }
  return true;
}

}  // namespace ferrox::account
