#pragma once
// Fixture of the social action tests: a headless engine whose application
// object points at a loopback peer that records requests, a private machine
// runtime with the sign-in and social actions, and reply delivery.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "client/account/action_harness.h"
#include "client/account/fake_account_server.h"
#include "client/account/player_info_proxy.h"
#include "client/account/profile_variables.h"
#include "client/core/game_app.h"
#include "client/net/net_mgr.h"
#include "client/social/friend_list_proxy.h"
#include "client/social/rank_list_proxy.h"
#include "client/social/server_changes.h"
#include "client/social/social_registration.h"
#include "engine/runtime/engine.h"
#include "engine/scene/scene.h"
#include "fsm/definition_loader.h"
#include "fsm/machine.h"
#include "fsm/runtime.h"

namespace ferrox::test {

/// Engine, machines and clean stores; the account server is the subclass's.
class SocialTestBase : public testing::Test, protected ActionHarness {
 protected:
  void StartClient(std::uint16_t accountPort) {
    eventStatesLeadOn = true;
    social::RegisterSocialActions(registry);
    auto& app = eng.scene().CreateObject("App").AddComponent<GameApp>();
    app.host = "127.0.0.1";
    app.port = accountPort;
    auto& p = account::PlayerInfoProxy::instance();
    p.uid = kMe;
    p.gameType = ProtocolVo::Friend_Mail_None;
    p.isPreJoinGameRoomState = false;
    p.nick = "me";
    social::FriendListProxy::instance().Reset();
    social::ServerChanges::instance().Reset();
    social::FriendMailProxy::instance().OneFriend.reset();
    social::MailProxy::instance().currentMail.reset();
    social::MailProxy::instance().message.clear();
    social::RankListProxy::instance().page = 1;
    social::RankListProxy::instance().ranklist.clear();
  }
  void TearDown() override {
    StopMachines();
    NetMgr::instance().Shutdown();
  }

  static constexpr std::uint32_t kMe = 100;

  void SetInt(std::string_view name, int value) { account::SetGlobalInt(runtime.Globals(), name, value); }
  void SetObject(std::string name, engine::GameObject* object) {
    fsm::Variable v;
    v.name = std::move(name);
    v.kind = fsm::VarKind::GameObject;
    v.value = fsm::GameObjectRef(object);
    runtime.Globals().Set(std::move(v));
  }

  /// Holds the next connect of the game's link in progress (its packet
  /// unwritten) until `release` is ready; later connects pass.
  static void HoldNextConnect(std::shared_future<void> release) {
    auto first = std::make_shared<std::atomic<bool>>(true);
    NetMgr::instance().accsocket()->SetBeforeSendHook([release, first] {
      if (first->exchange(false)) release.wait_for(std::chrono::seconds(30));
    });
  }

  /// The lobby's chain: GO removes FriendMailProxy's friend, the removal
  /// leads on to a friend-list refresh whose answer leads to "Shown", where
  /// the lists are still listened to.
  fsm::Machine& RemoveThenRefresh() {
    const nlohmann::json friendOp = {{"type", "FerroxFriendAction"}};
    auto op = [&](const char* type, nlohmann::json extra = nlohmann::json::object()) {
      nlohmann::json a = friendOp;
      a["FriendNetType"] = type;
      a.update(extra);
      return nlohmann::json::array({a});
    };
    auto def = fsm::LoadDefinition(
        {{"name", "Lobby"},
         {"start", "Idle"},
         {"states",
          {{{"name", "Idle"}, {"transitions", {{"GO", "Remove"}}}},
           {{"name", "Remove"}, {"actions", op("RemoveFriend")}, {"transitions", {{"FINISHED", "Refresh"}}}},
           {{"name", "Refresh"},
            {"actions", op("GetFriendList", {{"ShowFriendListEvent", "SHOW"}})},
            {"transitions", {{"SHOW", "Shown"}}}},
           {{"name", "Shown"}, {"actions", op("None")}}}}},
        {"test", "Obj"}, registry, runtime);
    for (const auto& e : def.errors) ADD_FAILURE() << e;
    machines.push_back(std::make_unique<fsm::Machine>(def.definition, runtime));
    fsm::Machine& m = *machines.back();
    EXPECT_TRUE(m.Build());
    m.Start();
    return m;
  }

  static social::Notice MakeNotice(std::uint32_t type, std::uint32_t from, std::string fromNick, std::uint32_t to,
                                   std::string toNick, std::uint32_t time = 0, bool read = false) {
    social::Notice n;
    n.set_mailtype(type);
    n.set_userid(from);
    n.set_usernick(std::move(fromNick));
    n.set_firendid(to);
    n.set_friendnick(std::move(toNick));
    n.set_createtime(time);
    n.set_isread(read);
    n.set_mailid(time + 1000);
    n.set_aplyid(time + 2000);
    return n;
  }

  engine::Engine eng;
};

/// Against a loopback peer that records requests and answers nothing.
class SocialTest : public SocialTestBase {
 protected:
  void SetUp() override { StartClient(server.Port()); }

  FakeAccountServer server;

  template <class T>
  bool NextRequest(std::uint16_t msgid, T& out) {
    return NextRequestOf(server, msgid, out);
  }

  /// Until the previous request's connect has completed: the link drops a
  /// request made before that (a loaded machine may take a while).
  static bool LinkFree() {
    return StepUntil([] {
      NetSocket* s = NetMgr::instance().accsocket();
      return !s || !s->isConnecting;
    });
  }
};

}  // namespace ferrox::test
