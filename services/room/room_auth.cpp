// AccountAuthenticator: one non-blocking exchange with the account server per hello.
#include "services/room/room_auth.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>

#include "account/account.pb.h"
#include "account/enums.pb.h"
#include "client/net/wire/pak_head.h"
#include "client/net/wire/proto_codec.h"
#include "room/room.pb.h"

namespace roomserver {

namespace {

// The same id heads the request and is demanded of the answer.
constexpr std::uint16_t kSessionLoginId = ProtocolVo::Enum_S2CSessionLogin;
// The refusal text in Begin spells this number out, so the two must change together.
constexpr std::size_t kMaxToken = 256;
// Tested after each read of up to 1024 bytes, so a buffer can reach 5120 bytes before reading
// stops.
constexpr std::size_t kMaxAnswer = 4096;

/// The account id a hello names, or 0 when it names none.
std::uint32_t ParseUid(const std::string& text) {
  // The whole text must be one plain decimal number: "12a" stops early, "4294967296" overflows and
  // "007" starts with a zero, so all three give 0. Each account therefore has just one accepted
  // spelling.
  std::uint32_t uid = 0;
  const char* end = text.data() + text.size();
  auto [p, ec] = std::from_chars(text.data(), end, uid);
  return ec == std::errc() && p == end && !text.empty() && text[0] != '0' ? uid : 0;
}

AuthVerdict Refusal(SessionId s, std::string text,
                    roomnet::DisconnectCause cause = roomnet::DisconnectCause::InvalidAuthentication) {
  return {s, std::move(text), cause};
}

}  // namespace

AccountAuthenticator::AccountAuthenticator(AccountAuthSettings settings) : m_settings(std::move(settings)) {
  // A failure leaves -1 here, which Begin turns into a refusal for each hello.
  m_epoll = ::epoll_create1(EPOLL_CLOEXEC);
}

AccountAuthenticator::~AccountAuthenticator() {
  for (auto& [fd, c] : m_checks) ::close(fd);
  for (const Spare& s : m_spares) ::close(s.fd);
  if (m_epoll >= 0) ::close(m_epoll);
}

std::string AccountAuthenticator::Where() const { return m_settings.host + ":" + std::to_string(m_settings.port); }

// Returns a socket that the caller owns, usually still connecting, or -1 with the reason in why.
// Only numeric IPv4 addresses are taken, so no name lookup can block the server's loop.
int AccountAuthenticator::Open(std::string& why) const {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(m_settings.port);
  if (::inet_pton(AF_INET, m_settings.host.c_str(), &addr.sin_addr) != 1) {
    why = "the account server's address " + Where() + " is not an IPv4 address";
    return -1;
  }
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    why = std::string("cannot reach the account server: ") + std::strerror(errno);
    return -1;
  }
  // The request is one small packet, so it should leave at once rather than wait to be merged with
  // later data.
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  // EINPROGRESS is the normal result on a non-blocking socket; Step learns later how the
  // connection ended.
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 && errno != EINPROGRESS) {
    why = "the account server at " + Where() + " cannot be reached (" + std::strerror(errno) + ")";
    ::close(fd);
    return -1;
  }
  return fd;
}

// Hands over the oldest usable spare, which the caller then owns, and closes the unusable ones it
// meets on the way. Returns -1 when none is left.
int AccountAuthenticator::TakeSpare(std::int64_t nowMs) {
  while (!m_spares.empty()) {
    const Spare s = m_spares.front();
    m_spares.pop_front();
    // Open: nothing to read and no error (EAGAIN also while its handshake is
    // still going on). Closed by the server, or failed, it reads otherwise.
    char b;
    const bool open = ::recv(s.fd, &b, 1, MSG_PEEK | MSG_DONTWAIT) < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    // Age is checked as well as the socket's state; one that has reached spareMaxAgeMs is closed
    // even if it still looks open.
    if (open && nowMs - s.openedAt < m_settings.spareMaxAgeMs) return s.fd;
    ::close(s.fd);
  }
  return -1;
}

void AccountAuthenticator::Refill(std::int64_t nowMs) {
  while (m_spares.size() < m_settings.spares) {
    std::string why;
    const int fd = Open(why);
    // Gives up at the first failure, so an unreachable server costs one attempt per call; the next
    // successful Begin tries again.
    if (fd < 0) return;
    m_spares.push_back({fd, nowMs});
  }
}

// Nothing returned means the check is under way and its outcome will come from Poll; a returned
// verdict is an immediate refusal, and Poll will report nothing for it. The tests that need no
// network come first, so a malformed hello costs no socket.
std::optional<AuthVerdict> AccountAuthenticator::Begin(SessionId session, const roomproto::Hello& hello,
                                                       std::int64_t nowMs) {
  const std::uint32_t uid = ParseUid(hello.user_id());
  if (uid == 0)
    return Refusal(session, "user id '" + hello.user_id() + "' is not an account id; sign in and connect as your uid");
  const auto& auth = hello.auth();
  if (auth.auth_type() != roomnet::kSessionAuthType || auth.token().empty())
    return Refusal(session, "no session token; sign in to the account server first");
  if (auth.token().size() > kMaxToken) return Refusal(session, "session token longer than 256 bytes");
  // A full table is a passing condition, so it carries its own cause instead of the one for
  // invalid authentication.
  if (m_checks.size() >= m_settings.maxPending)
    return Refusal(session, "too many sign-ins being checked at once; try again shortly",
                   roomnet::DisconnectCause::MaxCcuReached);
  if (m_epoll < 0) return Refusal(session, "sign-ins cannot be checked on this server (no event queue)");

  ProtocolVo::C2SSessionLogin req;
  req.set_session(auth.token());
  req.set_uid(uid);
  std::string body, error;
  ferrox::wire::EncodeMessage(req, &body, &error);
  const auto packet = ferrox::FramePacket(kSessionLoginId, body);
  Check c;
  c.session = session;
  c.uid = uid;
  c.deadline = nowMs + m_settings.timeoutMs;
  c.out.assign(packet.begin(), packet.end());

  // On a spare the request leaves now; on a fresh connection once it is up.
  int fd = -1;
  while ((fd = TakeSpare(nowMs)) >= 0) {
    const ssize_t n = ::send(fd, c.out.data(), c.out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    // EAGAIN keeps the spare: its handshake may still be going on, so it is marked unconnected and
    // Step sends the request later. Any other error means the spare is dead and the next one is
    // tried.
    if (n >= 0 || errno == EAGAIN || errno == EWOULDBLOCK) {
      c.onSpare = true;
      c.connected = n >= 0;
      // A send may take only part of the request; Step continues from this offset.
      c.written = n > 0 ? std::size_t(n) : 0;
      break;
    }
    ::close(fd);
  }
  if (fd < 0) {
    std::string why;
    if ((fd = Open(why)) < 0) return Refusal(session, why);
  }
  epoll_event ev{};
  // Writability is watched only while bytes remain to be sent. It also signals the end of a
  // pending connect.
  ev.events = c.written == c.out.size() ? EPOLLIN : EPOLLOUT | EPOLLIN;
  ev.data.fd = fd;
  if (::epoll_ctl(m_epoll, EPOLL_CTL_ADD, fd, &ev) != 0) {
    const std::string why = std::strerror(errno);
    ::close(fd);
    return Refusal(session, "sign-ins cannot be checked right now (" + why + ")");
  }
  m_checks.emplace(fd, std::move(c));
  // Opens a replacement for the spare just used, so that a later hello can skip the handshake.
  Refill(nowMs);
  return std::nullopt;
}

// Works in a fixed order: socket events, then deadlines, then retries. It never waits, because the
// epoll timeout is 0, so it can run inside a server frame.
void AccountAuthenticator::Poll(std::int64_t nowMs, std::vector<AuthVerdict>& out) {
  epoll_event events[64];
  for (;;) {
    const int n = ::epoll_wait(m_epoll, events, 64, 0);
    if (n <= 0) break;
    for (int i = 0; i < n; ++i) {
      const int fd = events[i].data.fd;
      auto it = m_checks.find(fd);
      if (it == m_checks.end()) continue;
      if (Step(fd, it->second, events[i].events, out)) Finish(fd);
    }
    // A batch that is not full means nothing more is ready; a full one of 64 may have left some
    // behind.
    if (n < 64) break;
  }
  for (auto it = m_checks.begin(); it != m_checks.end();) {
    // A check begun at 1000 with a 5000 ms limit is refused by the first call at 6000 or later.
    if (nowMs < it->second.deadline) {
      ++it;
      continue;
    }
    out.push_back(Refusal(it->second.session, "the account server at " + Where() + " did not answer within " +
                                                  std::to_string(m_settings.timeoutMs) + " ms; try again"));
    const int fd = it->first;
    // Steps on first, because Finish erases the entry the iterator stood on.
    ++it;
    Finish(fd);
  }
  // Only now: a socket opened during the events above could take the number
  // of one closed among them, and a later event of that batch would be read as its.
  for (Check& c : m_retries) {
    std::string why;
    const int fd = Open(why);
    epoll_event ev{};
    ev.events = EPOLLOUT | EPOLLIN;
    ev.data.fd = fd;
    if (fd < 0 || ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, fd, &ev) != 0) {
      if (fd >= 0) ::close(fd);
      out.push_back(Refusal(c.session, fd < 0 ? why : "sign-ins cannot be checked right now"));
      continue;
    }
    // The retry keeps its original deadline, so a second connection does not give the server more
    // time.
    m_checks.emplace(fd, std::move(c));
  }
  m_retries.clear();
}

void AccountAuthenticator::Failed(Check& c, std::string refusal, std::vector<AuthVerdict>& out) {
  // A spare may have been closed by the server while idle, which says nothing about this player,
  // so the check gets another try. Once answer bytes have arrived, or on a fresh connection, the
  // failure is final.
  if (!c.onSpare || !c.in.empty()) return out.push_back(Refusal(c.session, std::move(refusal)));
  Check again = std::move(c);
  // Clearing this limits a check to one retry. The encoded request is kept and sent again from its
  // first byte.
  again.onSpare = false;
  again.connected = false;
  again.written = 0;
  m_retries.push_back(std::move(again));
}

// Advances one check as far as its socket allows. True means it is over here, with a verdict or a
// retry already recorded, and the caller must call Finish; after a retry the check has been moved
// from.
bool AccountAuthenticator::Step(int fd, Check& c, std::uint32_t events, std::vector<AuthVerdict>& out) {
  if (!c.connected) {
    // SO_ERROR holds the result of the background connect.
    int err = 0;
    socklen_t len = sizeof err;
    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
    if (err != 0) {
      Failed(c, "the account server at " + Where() + " cannot be reached (" + std::strerror(err) + ")", out);
      return true;
    }
    if (!(events & (EPOLLOUT | EPOLLIN))) return false;
    c.connected = true;
  }
  if (c.written < c.out.size()) {
    const ssize_t n = ::send(fd, c.out.data() + c.written, c.out.size() - c.written, MSG_NOSIGNAL);
    // EAGAIN and EINTR are no failure: the socket stays watched for writability and the rest goes
    // out on a later event.
    if (n < 0 && errno != EAGAIN && errno != EINTR) {
      Failed(c, "the account server at " + Where() + " closed the check (" + std::strerror(errno) + ")", out);
      return true;
    }
    if (n > 0) c.written += std::size_t(n);
    if (c.written == c.out.size()) {
      // Sent: from here only the answer matters, so stop waking for writability.
      epoll_event ev{};
      ev.events = EPOLLIN;
      ev.data.fd = fd;
      ::epoll_ctl(m_epoll, EPOLL_CTL_MOD, fd, &ev);
    }
  }
  // Hang-up and error events are read too, since an answer may have arrived just before the server
  // closed.
  if (events & (EPOLLIN | EPOLLHUP | EPOLLERR)) return ReadAnswer(fd, c, out);
  return false;
}

bool AccountAuthenticator::ReadAnswer(int fd, Check& c, std::vector<AuthVerdict>& out) {
  char buf[1024];
  bool closed = false;
  for (;;) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n > 0) {
      // The answer builds up across calls, so one split over several segments is completed on
      // later events.
      c.in.append(buf, std::size_t(n));
      if (c.in.size() > kMaxAnswer) break;
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) break;
    closed = true;
    break;
  }
  const auto* data = reinterpret_cast<const std::uint8_t*>(c.in.data());
  if (c.in.size() >= ferrox::kPakHeadSize) {
    const ferrox::PakHead h = ferrox::ReadPakHead(data);
    // Judged as soon as the head is there, without waiting for a body. The length includes the
    // head, so a smaller one would underflow the body size below.
    if (h.len < ferrox::kPakHeadSize || h.msgid != kSessionLoginId) {
      out.push_back(Refusal(c.session, "the account server at " + Where() + " gave an answer this server cannot read"));
      return true;
    }
    // A complete answer is used even if the server closed right after it, which is why the closed
    // flag is tested only afterwards.
    if (c.in.size() >= h.len) {
      ProtocolVo::S2CSessionLogin answer;
      std::string error;
      const bool ok =
          ferrox::wire::DecodeMessage(data + ferrox::kPakHeadSize, h.len - ferrox::kPakHeadSize, &answer, &error);
      if (!ok) {
        out.push_back(
            Refusal(c.session, "the account server at " + Where() + " gave an answer this server cannot read"));
      } else if (answer.result() == ProtocolVo::SessionLoginResult_Success) {
        // No refusal text means the player is admitted.
        out.push_back({c.session, std::nullopt});
      } else {
        out.push_back(Refusal(c.session, "the account server does not know this session token for user " +
                                             std::to_string(c.uid) + "; sign in again"));
      }
      return true;
    }
  }
  if (closed || c.in.size() > kMaxAnswer) {
    Failed(c, "the account server at " + Where() + " closed without answering", out);
    return true;
  }
  return false;
}

// Drops the check without a verdict; a session with no check is ignored. It returns straight away
// because Finish erases the element the loop stands on.
void AccountAuthenticator::Cancel(SessionId session) {
  for (auto& [fd, c] : m_checks)
    if (c.session == session) return Finish(fd);
}

// Closes the socket and destroys its Check, so references and iterators to that entry are invalid
// afterwards.
void AccountAuthenticator::Finish(int fd) {
  ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, fd, nullptr);
  ::close(fd);
  m_checks.erase(fd);
}

}  // namespace roomserver
