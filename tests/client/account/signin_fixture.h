#pragma once
// Shared fixture of the sign-in action tests: a headless engine with the
// application object pointed at a loopback peer, a private machine runtime
// with the sign-in actions, and helpers to deliver server replies.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "client/account/fake_account_server.h"
#include "client/account/player_info_proxy.h"
#include "client/account/profile_variables.h"
#include "client/account/signin_registration.h"
#include "client/core/event_dispatch.h"
#include "client/core/game_app.h"
#include "client/net/i_response.h"
#include "client/net/net_mgr.h"
#include "client/net/wire/proto_codec.h"
#include "engine/runtime/engine.h"
#include "fsm/action_registry.h"
#include "fsm/definition_loader.h"
#include "fsm/machine.h"
#include "fsm/runtime.h"

namespace ferrox::test {

class SignInTest : public testing::Test {
 protected:
  void SetUp() override {
    account::RegisterSigninActions(registry);
    auto& app = eng.scene().CreateObject("App").AddComponent<GameApp>();
    app.host = "127.0.0.1";
    app.port = server.Port();
    // The store lives for the process; each test starts from an empty profile.
    auto& p = account::PlayerInfoProxy::instance();
    p.nick.clear();
    p.uid = p.killplayercount = p.loginTimes = p.gametotalcount = p.wincount = p.losecount = 0;
    p.szSession.clear();
  }
  // The network manager is process-wide and joins its threads at exit.
  void TearDown() override {
    // Stopped first, as the Fsm component does: leaving the state removes the
    // actions' bus subscriptions before the actions are destroyed.
    for (auto& m : machines) m->Stop();
    machines.clear();
    std::error_code ec;
    std::filesystem::remove_all(dataDir, ec);
  }

  /// A machine Idle --GO--> Act (holding `action`) whose events lead to states
  /// named after them; LEAVE goes back to Idle.
  fsm::Machine& Make(const nlohmann::json& action, const std::vector<std::string>& events) {
    nlohmann::json states = nlohmann::json::array();
    nlohmann::json act{{"name", "Act"}, {"actions", {action}}, {"transitions", {{"LEAVE", "Idle"}}}};
    states.push_back({{"name", "Idle"}, {"transitions", {{"GO", "Act"}}}});
    for (const auto& e : events) {
      act["transitions"][e] = e;
      states.push_back({{"name", e}});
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

  void SetString(std::string_view name, const std::string& value) {
    account::SetGlobalString(runtime.Globals(), name, value);
  }
  int GlobalInt(std::string_view name) {
    const fsm::Variable* v = runtime.Globals().Find(name);
    return v && v->As<int>() ? *v->As<int>() : -12345;
  }

  /// Publishes `msg` on the bus as the network layer would.
  template <class Response>
  void Deliver(const typename Response::MessageType& msg) {
    auto res = std::make_shared<Response>();
    res->data = msg;
    EventDispatch::instance().SendEvent(Response::EventKey(),
                                        {engine::Value::FromShared(std::shared_ptr<IResponse>(res))});
  }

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

  FakeAccountServer server;
  std::string dataDir = testing::TempDir() + "ferrox-signin-" + std::to_string(::getpid());
  engine::Engine eng{engine::EngineSettings{.dataPath = dataDir}};
  fsm::ActionRegistry registry;
  fsm::Runtime runtime;
  std::vector<std::unique_ptr<fsm::Machine>> machines;
};

}  // namespace ferrox::test
