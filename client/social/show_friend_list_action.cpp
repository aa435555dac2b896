/*
 * Rebuilds the friend list each time the state is entered, from the friends held in
 * FriendListProxy. A tap later stores the chosen friend in FriendMailProxy and sends the event
 * through a MachineLink.
 */
#include "client/social/show_friend_list_action.h"

#include "client/core/scene_object_util.h"
#include "client/social/friend_list_proxy.h"
#include "client/social/machine_link.h"
#include "client/social/scene_access.h"
#include "engine/scene/scene.h"
#include "engine/ui/button.h"
#include "fsm/runtime.h"

namespace ferrox::social {

void ShowFriendListAction::OnEnter() {
  const auto& globals = GetRuntime().Globals();
  bool hasParent = false, hasPrefab = false;
  engine::GameObject* parent = GlobalObject(globals, "FriendList_Parent", &hasParent);
  engine::GameObject* prefab = GlobalObject(globals, "FriendList_Prefab", &hasPrefab);
  if (!hasParent || !hasPrefab || !parent || !prefab) return;
  engine::GameObject* list = parent->Find("ItemList");
  if (!list) return;
  // Clears the old rows before looking at the friends, so a player with none sees an empty list.
  SceneObjectUtil::RemoveAllChild(*list);

  const auto& friends = FriendListProxy::instance().friendList;
  if (!friends || friends->empty()) return;
  const MachineLink link(*this);
  for (const Friend& f : *friends) {
    engine::GameObject& row = list->scene().Instantiate(*prefab, list);
    row.SetActive(true);
    SetChildText(row, "NickTxt", f.nick());
    if (auto* button = row.GetComponent<engine::Button>()) {
      // The handler runs after OnEnter has returned, so it keeps its own copies of the link and
      // the friend. It touches `this` only once the link reports the machine alive.
      button->onClick.AddListener([this, link, f] {
        if (!link.Alive()) return;
        // Stored before the event goes out, so the state it leads to finds the friend in place.
        FriendMailProxy::instance().OneFriend = f;
        link.Send(ShowFriendMailEvent);
      });
    }
  }
}

}  // namespace ferrox::social
