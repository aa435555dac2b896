#include "client/publisher/show_ios_ad_action.h"

#include "client/account/sensitive_words_check.h"
#include "client/core/debug_tool.h"
#include "client/core/time_manager.h"
#include "fsm/runtime.h"

namespace ferrox::publisher {

std::string IosCheckUrl(const std::string& checkUrl) {
  const size_t scheme = checkUrl.find("://");
  const size_t from = scheme == std::string::npos ? 0 : scheme + 3;
  const size_t slash = checkUrl.find('/', from);
  return checkUrl.substr(0, slash) + kIosCheckPath;
}

void ShowIosAdAction::OnEnter() {
  TimeManager* web = TimeManager::instance();
  if (!web) {
    DebugTool::Log("ios检测打开.");  // no web service in this scene: as a failed request
    return;
  }
  web->AddGetHttpData(
      IosCheckUrl(account::SensitiveWordsCheck::Settings().checkUrl),
      // The machines' runtime outlives every action; the reply may come after this one went.
      [runtime = &GetRuntime()](const std::string& text) {
        runtime->GlobalOrAdd(kIosAdVariable, fsm::VarKind::Bool).value = text != "200";
      },
      [] { DebugTool::Log("ios检测打开."); });
}

}  // namespace ferrox::publisher
