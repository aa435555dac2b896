#pragma once
// The load tools' accounts: fresh accounts registered and signed in on the
// account server, so that their clients can connect to a room server run
// with --auth account (user id and session token each).

#include <random>
#include <string>
#include <vector>

#include "account/account.pb.h"
#include "roomnet/protocol.h"
#include "services/account/wire_client.h"

namespace benchaccounts {

struct Player {
  std::string userId, token;
};

/// Registers and signs in `count` fresh accounts; their uids and session tokens.
inline std::vector<Player> SignIn(const std::string& account, int count, std::string& error) {
  std::string host;
  std::uint16_t port = 0;
  if (!roomnet::SplitHostPort(account, host, port)) {
    error = "--account needs HOST:PORT";
    return {};
  }
  const ferrox::account::WireClient wire(host, port);
  const std::string digest = "E10ADC3949BA59ABBE56E057F20F883E";
  std::mt19937 rng{std::random_device{}()};
  std::vector<Player> out;
  for (int i = 0; i < count; ++i) {
    const std::string name = "al" + std::to_string(10000000 + rng() % 90000000);
    ProtocolVo::C2SRegisterAccount reg;
    reg.set_szaccount(name);
    reg.set_szpassword(digest);
    reg.set_serverid(1);
    reg.set_third(0);
    auto ex = wire.Send(0xFF07, reg);
    ProtocolVo::S2CUpdatePlayerInfo profile;
    for (const auto& p : ex.packets)
      if (p.msgid != 0xFF07) ferrox::account::DecodePacket(p, &profile);
    ProtocolVo::C2SAccountLogin login;
    login.set_szaccounts(name);
    login.set_szpassword(digest);
    ex = wire.Send(0xFF01, login);
    ProtocolVo::S2CAccountLogin ok;
    if (ex.packets.empty() || !ferrox::account::DecodePacket(ex.packets[0], &ok) || ok.bsuccess() != 1 ||
        profile.uid() == 0) {
      error = "could not register and sign in " + name + (ex.error.empty() ? "" : ": " + ex.error);
      return {};
    }
    out.push_back({std::to_string(profile.uid()), ok.szsession()});
  }
  return out;
}

}  // namespace benchaccounts
