// AccountAuthenticator — `--auth account`: a player is admitted only when the
// account server vouches for the session token its hello carries. Each check
// is one non-blocking TCP exchange (the account protocol's one request per
// connection), advanced by Poll() from the room server's frame; nothing here
// blocks, and no verdict outlives the check that produced it. A few
// connections are opened ahead (spares), so that a hello's check goes out at
// once instead of after a TCP handshake; each still carries one request.
#pragma once

#include <cstdint>
#include <deque>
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
  std::size_t spares = 2;        ///< connections kept open ahead for the next checks (0: none)
  /// A spare unused this long is closed: the account server closes a connection
  /// that sends nothing within its idle limit (--idle-timeout-ms, 10 s by default).
  int spareMaxAgeMs = 3000;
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
    bool onSpare = false;  ///< on a connection opened ahead, which the server may have closed meanwhile
    std::string out;       ///< the framed request; `written` bytes of it are sent
    std::size_t written = 0;
    std::string in;
  };
  struct Spare {
    int fd = -1;
    std::int64_t openedAt = 0;
  };
  /// A non-blocking socket connecting to the account server, or -1 with `why`.
  int Open(std::string& why) const;
  /// A spare that is still open and young enough, or -1; closes the others it meets.
  int TakeSpare(std::int64_t nowMs);
  void Refill(std::int64_t nowMs);
  /// Advances one check on readiness; true when it is done (a verdict in `out`, or moved to a retry).
  bool Step(int fd, Check& c, std::uint32_t events, std::vector<AuthVerdict>& out);
  /// Reads what the socket holds; done once the answer is whole or the peer closed.
  bool ReadAnswer(int fd, Check& c, std::vector<AuthVerdict>& out);
  /// A check whose connection failed before any answer: refused, or, when it
  /// was on a spare, sent again once on a fresh connection (a check changes nothing).
  void Failed(Check& c, std::string refusal, std::vector<AuthVerdict>& out);
  void Finish(int fd);
  std::string Where() const;

  AccountAuthSettings m_settings;
  int m_epoll = -1;
  std::unordered_map<int, Check> m_checks;  ///< socket -> its check
  std::deque<Spare> m_spares;               ///< oldest first
  std::vector<Check> m_retries;             ///< started after the frame's readiness events
};

}  // namespace roomserver
