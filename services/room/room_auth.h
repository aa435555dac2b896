// AccountAuthenticator — `--auth account`: a player is admitted only when the
// account server vouches for the session token its hello carries. Each check
// is one non-blocking TCP exchange (the account protocol's one request per
// connection), advanced by Poll() from the room server's frame; nothing here
// blocks, and no verdict outlives the check that produced it.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "services/room/room_server.h"

namespace roomserver {

struct AccountAuthSettings {
  std::string host = "127.0.0.1";
  std::uint16_t port = 0;
  int timeoutMs = 2000;          ///< an account server silent this long refuses the player
  std::size_t maxPending = 256;  ///< checks in flight; more hellos are refused as busy
};

class AccountAuthenticator : public Authenticator {
 public:
  explicit AccountAuthenticator(AccountAuthSettings settings);
  ~AccountAuthenticator() override;
  AccountAuthenticator(const AccountAuthenticator&) = delete;
  AccountAuthenticator& operator=(const AccountAuthenticator&) = delete;

  std::optional<AuthVerdict> Begin(SessionId session, const roomproto::Hello& hello, std::int64_t nowMs) override;
  void Poll(std::int64_t nowMs, std::vector<AuthVerdict>& out) override;
  void Cancel(SessionId session) override;
  int WaitHandle() const override { return m_epoll; }
  std::size_t pending() const override { return m_checks.size(); }

 private:
  struct Check {
    SessionId session;
    std::uint32_t uid = 0;
    std::int64_t deadline = 0;
    bool connected = false;
    std::string out;  ///< the framed request; `written` bytes of it are sent
    std::size_t written = 0;
    std::string in;
  };
  /// Advances one check on readiness; true when it has a verdict in `out`.
  bool Step(int fd, Check& c, std::uint32_t events, std::vector<AuthVerdict>& out);
  /// Reads what the socket holds; a verdict once the answer is whole or the peer closed.
  bool ReadAnswer(int fd, Check& c, std::vector<AuthVerdict>& out);
  void Finish(int fd);
  std::string Where() const;

  AccountAuthSettings m_settings;
  int m_epoll = -1;
  std::unordered_map<int, Check> m_checks;  ///< socket -> its check
};

}  // namespace roomserver
