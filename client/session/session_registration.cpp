/*
 * Fills two registries: one ties component type names and their JSON fields to the session's
 * components, the other ties action names to action types with a category and a description. Plain
 * fields are bound straight to members, while fields that need checking have a reader that reports
 * bad input through the load context; a refused view id or room type leaves the component's value
 * as it was. References to other objects are settled in a deferred step. Registering the actions
 * also installs the hook that resets the profile's game type after a scene load.
 */
#include "client/session/session_registration.h"

#include <algorithm>
#include <string>

#include "client/account/action_category.h"
#include "client/session/join_or_create_room_action.h"
#include "client/session/log_variables_action.h"
#include "client/session/machine_net_object_proxy.h"
#include "client/session/machine_net_proxy.h"
#include "client/session/network_event_actions.h"
#include "client/session/new_behaviour_script.h"
#include "client/session/role_managers.h"
#include "client/session/role_spawn.h"
#include "client/session/room_actions.h"
#include "client/session/room_callback_component.h"
#include "client/session/team_actions.h"
#include "engine/data/component_registry.h"
#include "engine/scene/game_object.h"
#include "fsm/action_registry.h"
#include "fsm/fsm.h"
#include "roomnet/network_view.h"

namespace ferrox::session {
namespace {

// "observed": [{"ref": "Path"}, {"ref": "Path", "machine": "Name"},
// {"ref": "Path", "component": "Type"}, ...]; each names the machine of that
// object (the first one unless "machine" says which) or a streamed component.
void ReadObserved(roomnet::NetworkView& view, const nlohmann::json& j, engine::data::LoadContext& ctx) {
  if (!j.is_array()) {
    ctx.Error("\"observed\" must be a list of {\"ref\": path} entries");
    return;
  }
  // The deferred step runs after this function has returned, so it keeps a handle, which is tested
  // for null in case the view is gone by then, and its own copy of the JSON rather than a
  // reference to the caller's.
  engine::ComponentHandle<roomnet::NetworkView> handle(&view);
  ctx.Defer([handle, j](engine::data::LoadContext& later) {
    roomnet::NetworkView* v = handle.Get();
    if (!v) return;
    for (const auto& e : j) {
      // The order of the tests matters: a const JSON object must not be indexed with a key it
      // lacks, and get<std::string> throws on another type. A bad entry is reported and skipped,
      // and the rest of the list is still read.
      if (!e.is_object() || !e.contains("ref") || !e["ref"].is_string()) {
        later.Error("\"observed\" entries are {\"ref\": path}");
        continue;
      }
      engine::GameObject* o = later.Resolve(e["ref"].get<std::string>(), &v->gameObject());
      if (!o) {
        later.Error("\"observed\": no object at \"" + e["ref"].get<std::string>() + "\"");
        continue;
      }
      // An entry that has both keys is settled here, and its "machine" is ignored. A "component"
      // that is not a string falls through to the machine lookup below.
      if (e.contains("component") && e["component"].is_string()) {
        const std::string type = e["component"].get<std::string>();
        engine::Component* found = nullptr;
        // The type name alone is not enough: the component must also be a ViewObserver, or the
        // view could not stream it. The first one that passes both tests is kept.
        for (const auto& c : o->components())
          if (!found && c->TypeName() == type && dynamic_cast<roomnet::ViewObserver*>(c.get())) found = c.get();
        if (found)
          v->Observe(*found);
        else
          later.Error("\"observed\": \"" + o->Path() + "\" carries no streamable " + type);
        continue;
      }
      fsm::Fsm* f = nullptr;
      if (e.contains("machine") && e["machine"].is_string()) {
        // The loop runs to the end, so among machines of the same name the last one is taken. With
        // machines "A" and "B", asking for "B" leaves f on the second; asking for "C" leaves it
        // null, which is reported below.
        for (fsm::Fsm* c : o->GetComponents<fsm::Fsm>())
          if (c->FsmName() == e["machine"].get<std::string>()) f = c;
      } else {
        f = o->GetComponent<fsm::Fsm>();
      }
      if (!f) {
        later.Error("\"observed\": \"" + o->Path() + "\" carries no such machine");
        continue;
      }
      v->Observe(*f);
    }
  });
}

}  // namespace

// Custom fields pair a reader with a writer where the value can be written back. "roomType" is
// written as its name even when it was read as a number, and "observed" is given a reader only.
void RegisterSessionComponents(engine::data::ComponentRegistry& r) {
  r.Register<roomnet::NetworkView>("NetworkView")
      .Custom(
          "viewId",
          [](roomnet::NetworkView& v, const nlohmann::json& j, engine::data::LoadContext& ctx) {
            // The type is tested first because get<int> throws on a value such as a string. The
            // upper bound is exclusive: if kMaxViewIds were 1000, 999 would pass, while 0 and 1000
            // would be refused.
            if (!j.is_number_integer() || j.get<int>() <= 0 || j.get<int>() >= roomnet::kMaxViewIds) {
              ctx.Error("\"viewId\" of a view placed in a scene is a whole number from 1 to " +
                        std::to_string(roomnet::kMaxViewIds - 1));
              return;
            }
            v.SetNetworkIds(j.get<int>(), 0, 0, false);
          },
          [](const roomnet::NetworkView& v) { return nlohmann::json(v.viewId()); })
      .Custom("observed", ReadObserved);
  r.Register<MachineNetProxy>("MachineNetProxy")
      .Field("debug", &MachineNetProxy::debug)
      .Field("LogMessageInfo", &MachineNetProxy::LogMessageInfo);
  r.Register<RoomCallbackComponent>("RoomCallbackComponent")
      .Custom(
          "roomType",
          [](RoomCallbackComponent& c, const nlohmann::json& j, engine::data::LoadContext& ctx) {
            const auto& names = TeamRoomTypeNames();
            if (j.is_string()) {
              // The position in the list is the enum value, so a name at index 2 gives the same
              // mode as the number 2. TeamRoomTypeNames must therefore follow the enum's order
              // without gaps. An unknown name leaves this branch and ends at the error below.
              auto it = std::find(names.begin(), names.end(), j.get<std::string>());
              if (it != names.end()) {
                c.roomType = static_cast<TeamRoomType>(it - names.begin());
                return;
              }
            } else if (j.is_number_integer() && j.get<int>() >= 0 && j.get<int>() < int(names.size())) {
              c.roomType = static_cast<TeamRoomType>(j.get<int>());
              return;
            }
            ctx.Error("\"roomType\" is a TeamRoomType name (\"sidouzhanchang_siren\" ...) or its number, not " +
                      j.dump());
          },
          [](const RoomCallbackComponent& c) { return nlohmann::json(std::string(TeamRoomTypeName(c.roomType))); });
  r.Register<NewBehaviourScript>("NewBehaviourScript").Field("debugText", &NewBehaviourScript::debugText);
  r.Register<MachineNetObjectProxy>("MachineNetObjectProxy")
      .Field("debug", &MachineNetObjectProxy::debug)
      .Field("LogMessageInfo", &MachineNetObjectProxy::LogMessageInfo);
  r.Register<GermanRoleManager>("GermanRoleManager");
  r.Register<AmmeriaRoleManager>("AmmeriaRoleManager");
}

// Scenes refer to actions by these strings, so a changed letter, even in an odd spelling, breaks
// every machine that uses the old name. The texts after the category are descriptions and do not
// take part in the naming.
void RegisterSessionActions(fsm::ActionRegistry& r) {
  const std::string category(account::kActionCategory);
  r.Register<RpcBroadcastEventByName>("RpcBroadcastEventByName", category, "按名字向网络广播事件");
  r.Register<FerroxInstantiateObject>("FerroxInstantiateObject", category, "通过房间服务生成网络对象");
  r.Register<FerroxCreateTemplatePool>("FerroxCreateTemplatePool", category, "登记本地角色模板");
  r.Register<RpcBroadcastEventByNameToPlayer>("RpcBroadcastEventByNameToPlayer", category, "按名字向指定玩家发送事件");
  r.Register<RpcBroadcastEventByNameToPlayer_SendData>("RpcBroadcastEventByNameToPlayer_SendData", category,
                                                       "向指定玩家发送事件和数据");
  r.Register<RpcBroadcastEventWithData>("RpcBroadcastEventWithData", category, "向网络广播事件和数据");
  r.Register<RpcBroadcastEventWithData_custom>("RpcBroadcastEventWithData_custom", category,
                                               "向玩家或网络目标发送事件和数据");
  r.Register<RpcGetEventData>("RpcGetEventData", category, "读取对象网络事件的数据");
  r.Register<RpcGetEventData_custom>("RpcGetEventData_custom", category, "读取网络事件的数据和发送者");
  r.Register<JoinOrCreateRoomAction>("JoinOrCreateRoomAction", category, "加入或创建房间");
  r.Register<LeaveRoomAction>("LeaveRoomAction", category, "离开当前房间");
  r.Register<LogVariablesAction>("LogVariablesAction", category, "把变量的值写进日志");
  r.Register<TeamConnectServerAction>("TeamConnectServerAction", category, "连接房间服务器");
  r.Register<FriendCreateTeamAction>("FriendCreateTeamAction", category, "创建队伍房间");
  r.Register<FreedomJoinTeamAction>("FreedomJoinTeamAction", category, "随机加入队伍房间");
  r.Register<FriendTeamMatchAction>("FriendTeamMatchAction", category, "队伍匹配：队长开始匹配，队员跟随队长");
  r.Register<JoinInvateTeamAction>("JoinInvateTeamAction", category, "加入邀请的队伍房间");
  r.Register<CheckPrejoinTeamAction>("CheckPrejoinTeamAction", category, "检查是否接受了组队邀请");
  r.Register<SetPreJoinTeamAction>("SetPreJoinTeamAction", category, "设置组队邀请标记");
  r.Register<SetGameTypeAction>("SetGameTypeAction", category, "设置游戏模式");
  r.Register<CreateRoomAdvanced>("CreateRoomAdvanced", category, "按选项创建房间");
  r.Register<GetRoomListProperties>("GetRoomListProperties", category, "读取大厅房间列表");
  r.Register<GetFriendsOnlineStatus>("GetFriendsOnlineStatus", category, "读取好友在线状态");
  r.Register<GetFriendsinRoomStatus>("GetFriendsinRoomStatus", category, "读取好友房间状态");
  r.Register<DebugAction>("DebugAction", category, "输出服务器玩家总数");
  // The hook does not depend on the registry passed in, and registering the actions again adds no
  // second one.
  InstallGameTypeResetOnSceneLoad();
}

}  // namespace ferrox::session
