/*
 * Makes the friend, mail and ranking actions known to the state machine's registry, all under one
 * shared category.
 */
#include "client/social/social_registration.h"

#include <string>

#include "client/account/action_category.h"
#include "client/social/ferrox_friend_action.h"
#include "client/social/mail_actions.h"
#include "client/social/rank_actions.h"
#include "client/social/show_friend_list_action.h"
#include "fsm/action_registry.h"

namespace ferrox::social {

void RegisterSocialActions(fsm::ActionRegistry& r) {
  const std::string category(account::kActionCategory);
  // The string, not the C++ type, is the name given to the registry, so renaming a class does not
  // require changing it, while changing the string affects anything that refers to the action by
  // name.
  r.Register<FerroxFriendAction>("FerroxFriendAction", category, "好友系统管理");
  r.Register<ShowFriendListAction>("ShowFriendListAction", category, "好友系统管理");
  r.Register<ShowFriendApplyListAction>("ShowFriendApplyListAction", category, "这里其实就是邮件系统");
  r.Register<ShowMailAction>("ShowMailAction", category, "显示邮件内容");
  r.Register<FerroxSubmitGameResult>("FerroxSubmitGameResult", category);
  r.Register<FerroxGetRankIDAction>("FerroxGetRankIDAction", category, "获得当前排名信息");
  r.Register<FerroxRankList>("FerroxRankList", category, "获取排行榜");
}

}  // namespace ferrox::social
