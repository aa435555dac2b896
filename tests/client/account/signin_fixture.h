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

#include "client/account/action_harness.h"
#include "client/account/fake_account_server.h"
#include "client/account/player_info_proxy.h"
#include "client/account/profile_variables.h"
#include "client/account/signin_registration.h"
#include "client/core/game_app.h"
#include "client/net/messages/account_messages.h"
#include "client/net/net_mgr.h"
#include "engine/runtime/engine.h"

namespace ferrox::test {

class SignInTest : public testing::Test, protected ActionHarness {
 protected:
  void SetUp() override {
    account::RegisterSigninActions(registry);
    app = &eng.scene().CreateObject("App").AddComponent<GameApp>();
    app->host = "127.0.0.1";
    app->port = server.Port();
    // The store lives for the process; each test starts from an empty profile.
    auto& p = account::PlayerInfoProxy::instance();
    p.nick.clear();
    p.uid = p.killplayercount = p.loginTimes = p.gametotalcount = p.wincount = p.losecount = 0;
    p.szSession.clear();
  }
  // The network manager is process-wide and joins its threads at exit.
  void TearDown() override {
    StopMachines();
    std::error_code ec;
    std::filesystem::remove_all(dataDir, ec);
  }

  void SetString(std::string_view name, const std::string& value) {
    account::SetGlobalString(runtime.Globals(), name, value);
  }
  /// A registration machine that sent its request and then got `answer`.
  fsm::Machine& RegistrationAnswered(const ProtocolVo::S2CRegisterAccount& answer) {
    fsm::Machine& m = Make(
        {{"type", "FerroxRegistAction"}, {"successEvent", "OK"}, {"failureEvent", "FAIL"}, {"checkEvent", "CHECK"}},
        {"OK", "FAIL", "CHECK"});
    account::SetGlobalString(runtime.Globals(), account::var::kRegistUserName, "player01");
    account::SetGlobalString(runtime.Globals(), account::var::kRegistPassword, "secret");
    m.SendEvent("GO");
    Deliver<S2CRegisterAccountResponse>(answer);
    return m;
  }
  template <class T>
  bool NextRequest(std::uint16_t msgid, T& out) {
    return NextRequestOf(server, msgid, out);
  }

  FakeAccountServer server;
  GameApp* app = nullptr;  ///< on the scene; where the client connects
  std::string dataDir = testing::TempDir() + "ferrox-signin-" + std::to_string(::getpid());
  engine::Engine eng{engine::EngineSettings{.dataPath = dataDir}};
};

}  // namespace ferrox::test
