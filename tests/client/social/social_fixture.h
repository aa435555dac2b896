#pragma once
// Fixture of the social action tests: a headless engine whose application
// object points at a loopback peer that records requests, a private machine
// runtime with the sign-in and social actions, and reply delivery.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "client/account/fake_account_server.h"
#include "client/account/player_info_proxy.h"
#include "client/account/profile_variables.h"
#include "client/core/event_dispatch.h"
#include "client/core/game_app.h"
#include "client/net/i_response.h"
#include "client/net/net_mgr.h"
#include "client/net/wire/proto_codec.h"
#include "client/social/friend_list_proxy.h"
#include "client/social/rank_list_proxy.h"
#include "client/social/social_registration.h"
#include "engine/runtime/engine.h"
#include "engine/scene/scene.h"
#include "fsm/action_registry.h"
#include "fsm/definition_loader.h"
#include "fsm/machine.h"
#include "fsm/runtime.h"

namespace ferrox::test {

/// Engine, machines and clean stores; the account server is the subclass's.
class SocialTestBase : public testing::Test {
 protected:
  void StartClient(std::uint16_t accountPort) {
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
    social::FriendMailProxy::instance().OneFriend.reset();
    social::MailProxy::instance().currentMail.reset();
    social::MailProxy::instance().message.clear();
    social::RankListProxy::instance().page = 1;
    social::RankListProxy::instance().ranklist.clear();
  }
  void TearDown() override {
    machines.clear();
    NetMgr::instance().Shutdown();
  }

  static constexpr std::uint32_t kMe = 100;

  /// Idle --GO--> Act (holding `action`); every listed event leads to a state
  /// of its name; LEAVE goes back to Idle.
  fsm::Machine& Make(const nlohmann::json& action, const std::vector<std::string>& events = {}) {
    nlohmann::json states = nlohmann::json::array();
    nlohmann::json act{{"name", "Act"}, {"actions", {action}}, {"transitions", {{"LEAVE", "Idle"}}}};
    states.push_back({{"name", "Idle"}, {"transitions", {{"GO", "Act"}}}});
    for (const auto& e : events) {
      act["transitions"][e] = e;
      states.push_back({{"name", e}, {"transitions", {{"GO", "Act"}, {"LEAVE", "Idle"}}}});
    }
    states.push_back(act);
    auto r = fsm::LoadDefinition({{"name", "M"}, {"start", "Idle"}, {"states", states}}, {"test", "Obj"}, registry,
                                 runtime);
    for (const auto& e : r.errors) ADD_FAILURE() << e;
    machines.push_back(std::make_unique<fsm::Machine>(r.definition, runtime));
    fsm::Machine& m = *machines.back();
    EXPECT_TRUE(m.Build());
    m.Start();
    return m;
  }

  void SetInt(std::string_view name, int value) { account::SetGlobalInt(runtime.Globals(), name, value); }
  int GetInt(std::string_view name) {
    const fsm::Variable* v = runtime.Globals().Find(name);
    return v && v->As<int>() ? *v->As<int>() : -12345;
  }
  void SetObject(std::string name, engine::GameObject* object) {
    fsm::Variable v;
    v.name = std::move(name);
    v.kind = fsm::VarKind::GameObject;
    v.value = fsm::GameObjectRef(object);
    runtime.Globals().Set(std::move(v));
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

  // The runtime outlives the engine: machines on scene objects leave it when the scene goes.
  fsm::ActionRegistry registry;
  fsm::Runtime runtime;
  engine::Engine eng;
  std::vector<std::unique_ptr<fsm::Machine>> machines;
};

/// Against a loopback peer that records requests and answers nothing.
class SocialTest : public SocialTestBase {
 protected:
  void SetUp() override { StartClient(server.Port()); }

  template <class Response>
  void Deliver(const typename Response::MessageType& msg) {
    auto res = std::make_shared<Response>();
    res->data = msg;
    EventDispatch::instance().SendEvent(Response::EventKey(),
                                        {engine::Value::FromShared(std::shared_ptr<IResponse>(res))});
  }

  FakeAccountServer server;

  template <class T>
  bool NextRequest(std::uint16_t msgid, T& out) {
    CapturedPacket p;
    if (!server.Next(p)) return false;
    EXPECT_EQ(p.msgid, msgid);
    std::string error;
    EXPECT_TRUE(wire::DecodeMessage(reinterpret_cast<const std::uint8_t*>(p.body.data()), p.body.size(), &out,
                                    &error))
        << error;
    return true;
  }

};

}  // namespace ferrox::test
