// The registration action against the real account server process: the
// session it keeps is one the server knows, for the new account alone.
#include <gtest/gtest.h>

#include <memory>

#include "client/account/signin_fixture.h"
#include "tests/services/account/account_peer.h"
#include "tests/services/account/server_process.h"
#include "tests/services/account/temp_dir.h"

namespace ferrox::test {
namespace {

using account::PlayerInfoProxy;
using account::testing::AccountPeer;
using account::testing::ServerProcess;
using account::testing::TempDir;
namespace pv = ::ProtocolVo;
namespace var = account::var;

// Starts a server process for every test and points the client's app at it, with a second,
// independent connection for asking the server directly.
class RegistrationServerTest : public SignInTest {
 protected:
  void SetUp() override {
    SignInTest::SetUp();
    // The server has to report its port before the app and the peer can be pointed at it. A port
    // of 0 means it did not start, and its first output line is then shown as the reason.
    real = std::make_unique<ServerProcess>(dir.File("acc.db"), dir.File("acc.log"));
    ASSERT_NE(real->Port(), 0) << real->FirstLine();
    app->port = real->Port();
    peer = std::make_unique<AccountPeer>(real->Port());
  }
  // Asks over the peer's connection, not the client's, so the answer reflects what the server
  // itself knows. Result 1 accepts the pair of token and uid, 2 refuses it.
  std::uint32_t SessionLogin(const std::string& token, std::uint32_t uid) const {
    pv::C2SSessionLogin req;
    req.set_session(token);
    req.set_uid(uid);
    return peer->Ask<pv::S2CSessionLogin>(0xFD01, req).result();
  }

  // Declared first and so destroyed last: the peer closes and the server ends before the directory
  // with its database and log goes.
  TempDir dir;
  std::unique_ptr<ServerProcess> real;
  std::unique_ptr<AccountPeer> peer;
};

TEST_F(RegistrationServerTest, TheSessionKeptAfterRegistrationIsLiveForTheNewAccount) {
  // A second existing account supplies a valid uid, so the refusal further down can only come from
  // the token belonging to someone else.
  const std::uint32_t other = peer->NewPlayer("someone1", "");
  fsm::Machine& m =
      Make({{"type", "FerroxRegistAction"}, {"successEvent", "OK"}, {"failureEvent", "FAIL"}, {"checkEvent", "CHECK"}},
           {"OK", "FAIL", "CHECK"});
  SetString(var::kRegistUserName, "newcomer1");
  SetString(var::kRegistPassword, "secret");
  m.SendEvent("GO");
  ASSERT_TRUE(StepUntil([&] { return m.ActiveStateName() != "Act"; })) << "no answer from the server";
  ASSERT_EQ(m.ActiveStateName(), "OK");

  const auto& p = PlayerInfoProxy::instance();
  ASSERT_NE(p.uid, 0u);
  EXPECT_EQ(p.szSession.size(), 64u);
  // What the room server asks of each hello.
  EXPECT_EQ(SessionLogin(p.szSession, p.uid), 1u);
  EXPECT_EQ(SessionLogin(p.szSession, other), 2u) << "the token is the new account's alone";
  // A token of the right length that was never issued is refused too, which shows that the
  // acceptance above was not a matter of format.
  EXPECT_EQ(SessionLogin(std::string(64, '0'), p.uid), 2u);
}

}  // namespace
}  // namespace ferrox::test
