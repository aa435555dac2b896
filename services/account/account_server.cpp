#include "services/account/account_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <limits>
#include <mutex>
#include <set>
#include <sstream>
#include <unordered_map>

#include "client/net/wire/pak_head.h"

namespace ferrox::account {

namespace {

using asio::ip::tcp;
using Steady = std::chrono::steady_clock;

std::string PeerText(const sockaddr_storage& addr) {
  char host[INET6_ADDRSTRLEN] = "?";
  unsigned port = 0;
  if (addr.ss_family == AF_INET) {
    const auto* a = reinterpret_cast<const sockaddr_in*>(&addr);
    ::inet_ntop(AF_INET, &a->sin_addr, host, sizeof host);
    port = ntohs(a->sin_port);
  } else if (addr.ss_family == AF_INET6) {
    const auto* a = reinterpret_cast<const sockaddr_in6*>(&addr);
    ::inet_ntop(AF_INET6, &a->sin6_addr, host, sizeof host);
    port = ntohs(a->sin6_port);
  }
  return std::string(host) + ":" + std::to_string(port);
}

asio::error_code Errno() { return asio::error_code(errno, asio::error::get_system_category()); }
bool WouldBlock() { return errno == EAGAIN || errno == EWOULDBLOCK; }

// Our listeners share their port through SO_REUSEPORT, which would let a
// second server of the same user join the port and silently take part of the
// traffic. A socket bound without it fails while anyone listens there.
bool PortHeld(const asio::ip::tcp::endpoint& ep) {
  int fd = ::socket(ep.protocol().family(), SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);  // a connection in TIME_WAIT is no holder
  if (ep.protocol() == asio::ip::tcp::v6()) ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
  bool held = ::bind(fd, ep.data(), static_cast<socklen_t>(ep.size())) != 0 && errno == EADDRINUSE;
  ::close(fd);
  return held;
}

// Listening sockets on `ep`'s port (same address or a wildcard on either
// side) that are not among `ours`, from /proc/net/tcp and tcp6: closes the
// race of two servers that both found the port free a moment apart.
bool ForeignListener(const asio::ip::tcp::endpoint& ep, const std::set<ino_t>& ours) {
  const bool v6 = ep.address().is_v6();
  std::array<std::uint32_t, 4> want{};
  if (v6) {
    auto b = ep.address().to_v6().to_bytes();
    std::memcpy(want.data(), b.data(), b.size());
  } else {
    auto b = ep.address().to_v4().to_bytes();
    std::memcpy(want.data(), b.data(), b.size());
  }
  const bool want_any = ep.address().is_unspecified();
  std::ifstream in(v6 ? "/proc/net/tcp6" : "/proc/net/tcp");
  std::string line;
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    std::istringstream f(line);
    std::string sl, local, remote, state, queues, timer, retr, uid, timeout;
    unsigned long inode = 0;
    if (!(f >> sl >> local >> remote >> state >> queues >> timer >> retr >> uid >> timeout >> inode)) continue;
    if (state != "0A") continue;  // LISTEN
    auto colon = local.find(':');
    if (colon == std::string::npos) continue;
    if (std::stoul(local.substr(colon + 1), nullptr, 16) != ep.port()) continue;
    // The kernel prints each 32-bit word of the address as it lies in memory.
    std::array<std::uint32_t, 4> addr{};
    const std::size_t words = v6 ? 4 : 1;
    if (colon != words * 8) continue;
    bool any = true;
    for (std::size_t i = 0; i < words; ++i) {
      addr[i] = static_cast<std::uint32_t>(std::stoul(local.substr(i * 8, 8), nullptr, 16));
      any = any && addr[i] == 0;
    }
    if (!any && !want_any && addr != want) continue;
    if (!ours.count(static_cast<ino_t>(inode))) return true;
  }
  return false;
}

std::int64_t SteadyNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Steady::now().time_since_epoch()).count();
}

class Connection;

}  // namespace

// Connections waiting on their peer, by source address, so that the caps can close the idlest
// (the one that has waited longest since its last byte; never one whose
// request is being handled). Any thread.
class ConnectionTable {
 public:
  ConnectionTable(int per_address, int total)
      : m_per_address(static_cast<std::size_t>(std::max(0, per_address))),
        m_total_cap(static_cast<std::size_t>(std::max(0, total))) {}
  /// Registers `c` and returns the connections to close so that the caps hold.
  std::vector<std::shared_ptr<Connection>> Add(Connection* c, const std::string& address);
  void Remove(Connection* c, const std::string& address);

 private:
  // The idlest connection not yet being closed, and how many such there are.
  template <class Each>
  std::shared_ptr<Connection> TakeIdlest(Each&& each, std::size_t cap);

  const std::size_t m_per_address;
  const std::size_t m_total_cap;
  std::size_t m_count = 0;
  std::mutex m_mu;
  std::unordered_map<std::string, std::vector<Connection*>> m_by_address;
};

namespace {

// One request's connection. It starts as a bare non-blocking descriptor: a
// request that has already arrived is read, and an answer that fits the
// socket buffer is written, with plain calls. Only a connection that must wait
// for its peer joins the reactor and gets the idle timer.
// States: reading -> handling -> writing -> draining -> closed.
class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(asio::io_context& io, int fd, bool v6, std::string address, std::string peer,
             const RequestDispatch& dispatch, RequestLog& log, std::chrono::milliseconds idle,
             std::shared_ptr<std::atomic<int>> active, std::shared_ptr<ConnectionTable> table)
      : m_io(io),
        m_fd(fd),
        m_v6(v6),
        m_socket(io),
        m_timer(io),
        m_dispatch(dispatch),
        m_log(log),
        m_idle(idle),
        m_active(std::move(active)),
        m_table(std::move(table)),
        m_address(std::move(address)),
        m_peer(std::move(peer)) {
    m_active->fetch_add(1);
  }
  ~Connection() {
    if (m_registered) m_table->Remove(this, m_address);
    if (!m_adopted && m_fd >= 0) ::close(m_fd);
    m_active->fetch_sub(1);
  }

  /// Steady time of the last sign of life; kBusy while the request is handled.
  std::int64_t IdleSince() const { return m_idle_since.load(std::memory_order_relaxed); }
  /// True for the first caller only: that one closes it.
  bool MarkClosing() { return !m_closing.exchange(true); }
  bool Closing() const { return m_closing.load(std::memory_order_relaxed); }
  asio::io_context& Io() { return m_io; }
  static constexpr std::int64_t kBusy = std::numeric_limits<std::int64_t>::max();

  void Start() {
    m_start = Steady::now();
    m_idle_since = SteadyNs();
    ssize_t n = ::recv(m_fd, m_buf.data(), m_buf.size(), MSG_DONTWAIT);
    if (n < 0 && WouldBlock()) return ReadMore();
    OnRead(n < 0 ? Errno() : n == 0 ? asio::error::eof : asio::error_code(), n > 0 ? static_cast<std::size_t>(n) : 0);
  }

 private:
  // Hands the descriptor to the reactor; false (and closed) when it cannot.
  bool Adopt() {
    if (m_adopted) return true;
    asio::error_code ec;
    m_socket.assign(m_v6 ? tcp::v6() : tcp::v4(), m_fd, ec);
    if (ec) {
      Fail("closed: cannot wait on the connection: " + ec.message());
      return false;
    }
    m_adopted = true;
    // Only a connection that waits can hold its descriptor for long: the caps
    // count those, and the ones served in one go never touch the table.
    if (m_table) {
      m_registered = true;
      for (auto& idlest : m_table->Add(this, m_address)) asio::post(idlest->Io(), [idlest] { idlest->Evict(); });
    }
    return true;
  }

  // The idle limit counts from the accept in the reading state, from now in the later ones.
  void ArmTimer() {
    if (m_state == State::Reading) {
      if (m_timer_armed) return;
      m_timer.expires_at(m_start + m_idle);
    } else {
      m_timer.expires_after(m_idle);
    }
    m_timer_armed = true;
    auto self = shared_from_this();
    m_timer.async_wait([self](const asio::error_code& ec) {
      if (ec) return;  // re-armed or cancelled
      self->Fail(self->m_state == State::Reading ? "closed: nothing complete within the idle limit"
                                                 : "closed: peer too slow");
    });
  }

  // Waits for the rest of the packet.
  void ReadMore() {
    if (!Adopt()) return;
    ArmTimer();
    auto self = shared_from_this();
    m_socket.async_read_some(asio::buffer(m_buf.data() + m_have, m_buf.size() - m_have),
                             [self](const asio::error_code& ec, std::size_t n) { self->OnRead(ec, n); });
  }

  void OnRead(const asio::error_code& ec, std::size_t n) {
    if (m_state != State::Reading) return;
    m_have += n;
    if (n > 0) m_idle_since = SteadyNs();
    if (ec) {
      // A peer that connects and closes without a byte (a port probe) is not worth a line.
      if (ec == asio::error::eof && m_have == 0) return CloseNow();
      return Fail((m_have < kPakHeadSize ? "closed before a whole header: " : "closed mid-packet: ") + ec.message());
    }
    if (m_have < kPakHeadSize) return ReadMore();
    m_head = ReadPakHead(m_buf.data());
    if (m_head.len < kPakHeadSize || m_head.len > kMaxPacket)
      return Fail("closed: packet length " + std::to_string(m_head.len) + " outside 4..8192");
    if (m_have < m_head.len) return ReadMore();
    OnBody();
  }

  void OnBody() {
    m_state = State::Handling;
    m_idle_since = kBusy;
    m_timer.cancel();  // the idle limit is the peer's; our own work may take longer under load
    std::string error;
    auto self = shared_from_this();
    asio::io_context& io = m_io;
    DispatchStatus st = m_dispatch.Dispatch(
        m_head.msgid, m_buf.data() + kPakHeadSize, m_head.len - kPakHeadSize,
        [self, &io](Reply reply) {
          // Inline when already on the connection's thread (cheap requests), else queued to it.
          asio::dispatch(io, [self, reply = std::move(reply)]() mutable { self->OnReply(std::move(reply)); });
        },
        &error, &m_message, m_address);
    if (st != DispatchStatus::Accepted) {
      m_state = State::Reading;  // let Fail close it
      Fail("closed: " + error);
    }
  }

  void OnReply(Reply reply) {
    if (m_state != State::Handling) return;  // closed meanwhile
    if (!reply.ok) {
      Fail("closed without answer: " + reply.result);
      return;
    }
    m_result = std::move(reply.result);
    m_out = std::move(reply.packets);
    m_state = State::Writing;
    m_idle_since = SteadyNs();
    std::size_t sent = 0;
    if (!m_adopted) {
      // An answer fits the socket buffer almost always; only a slow peer needs the reactor.
      ssize_t n = ::send(m_fd, m_out.data(), m_out.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
      if (n == static_cast<ssize_t>(m_out.size())) return OnWritten(asio::error_code());
      if (n < 0 && !WouldBlock()) return OnWritten(Errno());
      sent = n > 0 ? static_cast<std::size_t>(n) : 0;
      if (!Adopt()) return;
    }
    ArmTimer();
    auto self = shared_from_this();
    asio::async_write(m_socket, asio::buffer(m_out) + sent,
                      [self](const asio::error_code& ec, std::size_t) { self->OnWritten(ec); });
  }

  void OnWritten(const asio::error_code& ec) {
    if (m_state != State::Writing) return;
    Log(ec ? m_result + " (answer not delivered: " + ec.message() + ")" : m_result);
    if (ec) return CloseNow();
    // Closing with unread input would reset the connection and could destroy the
    // answer in flight; a peer that sent more than its one packet is drained first.
    int unread = 0;
    if (::ioctl(m_fd, FIONREAD, &unread) != 0 || unread == 0) return CloseNow();
    m_state = State::Draining;
    if (!Adopt()) return;
    ArmTimer();
    ::shutdown(m_fd, SHUT_WR);
    Drain();
  }

  void Drain() {
    auto self = shared_from_this();
    m_socket.async_read_some(asio::buffer(m_buf), [self](const asio::error_code& ec, std::size_t) {
      if (self->m_state != State::Draining) return;
      if (ec) return self->CloseNow();
      self->Drain();
    });
  }

  // Closed by the caps; a request being handled finishes (it was busy when picked).
  void Evict() {
    if (m_state != State::Handling) Fail("closed: the idlest connection, to make room for new ones");
  }

  void Fail(const std::string& why) {
    if (m_state == State::Closed) return;
    if (m_state == State::Draining) return CloseNow();  // answered already; the peer is just slow to close
    Log(why);
    CloseNow();
  }

  void CloseNow() {
    if (m_state == State::Closed) return;
    m_state = State::Closed;
    m_timer.cancel();
    if (m_adopted) {
      asio::error_code ignore;
      m_socket.close(ignore);
    } else {
      ::close(m_fd);
    }
    m_fd = -1;
  }

  void Log(const std::string& result) {
    double ms = std::chrono::duration<double, std::milli>(Steady::now() - m_start).count();
    m_log.Request(m_peer, m_message.empty() ? "-" : m_message, result, ms);
  }

  enum class State { Reading, Handling, Writing, Draining, Closed };

  asio::io_context& m_io;
  int m_fd;
  bool m_v6;
  bool m_adopted = false;
  bool m_registered = false;  // in the connection table
  tcp::socket m_socket;
  asio::steady_timer m_timer;
  const RequestDispatch& m_dispatch;
  RequestLog& m_log;
  std::chrono::milliseconds m_idle;
  std::shared_ptr<std::atomic<int>> m_active;
  std::shared_ptr<ConnectionTable> m_table;
  std::atomic<std::int64_t> m_idle_since{0};
  std::atomic<bool> m_closing{false};
  std::string m_address;  // the peer's address without the port
  std::string m_peer;
  std::string m_message;
  std::string m_result;
  std::string m_out;
  PakHead m_head;
  std::size_t m_have = 0;
  State m_state = State::Reading;
  bool m_timer_armed = false;
  Steady::time_point m_start;
  std::array<std::uint8_t, kMaxPacket> m_buf;
};

}  // namespace

template <class Each>
std::shared_ptr<Connection> ConnectionTable::TakeIdlest(Each&& each, std::size_t cap) {
  std::size_t live = 0;
  Connection* idlest = nullptr;
  each([&](Connection* c) {
    const std::int64_t since = c->IdleSince();
    if (c->Closing()) return;
    ++live;
    if (since != Connection::kBusy && (!idlest || since < idlest->IdleSince())) idlest = c;
  });
  if (live <= cap || !idlest) return nullptr;
  // Under the lock a registered connection is alive, unless its destructor is
  // already waiting for the lock: then it is going anyway.
  std::shared_ptr<Connection> sp = idlest->weak_from_this().lock();
  if (!sp || !sp->MarkClosing()) return nullptr;
  return sp;
}

std::vector<std::shared_ptr<Connection>> ConnectionTable::Add(Connection* c, const std::string& address) {
  std::vector<std::shared_ptr<Connection>> out;
  std::lock_guard lock(m_mu);
  auto& mine = m_by_address[address];
  mine.push_back(c);
  ++m_count;
  if (m_per_address > 0 && mine.size() > m_per_address) {
    if (auto idlest = TakeIdlest(
            [&](auto&& f) {
              for (Connection* x : mine) f(x);
            },
            m_per_address))
      out.push_back(std::move(idlest));
  }
  if (m_total_cap > 0 && m_count > m_total_cap) {
    auto all = [&](auto&& f) {
      for (auto& [addr, list] : m_by_address)
        for (Connection* x : list) f(x);
    };
    if (auto idlest = TakeIdlest(all, m_total_cap)) out.push_back(std::move(idlest));
  }
  return out;
}

void ConnectionTable::Remove(Connection* c, const std::string& address) {
  std::lock_guard lock(m_mu);
  auto it = m_by_address.find(address);
  if (it == m_by_address.end()) return;
  auto& list = it->second;
  auto pos = std::find(list.begin(), list.end(), c);
  if (pos == list.end()) return;
  *pos = list.back();
  list.pop_back();
  --m_count;
  if (list.empty()) m_by_address.erase(it);
}

AccountServer::AccountServer(std::vector<asio::io_context*> ios, const RequestDispatch& dispatch, RequestLog& log,
                             ListenOptions options)
    : m_dispatch(dispatch), m_log(log), m_options(std::move(options)) {
  if (m_options.max_per_address > 0 || m_options.max_total > 0)
    m_table = std::make_shared<ConnectionTable>(m_options.max_per_address, m_options.max_total);
  for (asio::io_context* io : ios)
    m_listeners.push_back(std::make_unique<Listener>(Listener{io, tcp::acceptor(*io), asio::steady_timer(*io)}));
}

AccountServer::~AccountServer() {
  for (auto& l : m_listeners) {
    asio::error_code ignore;
    l->acceptor.close(ignore);
  }
}

bool AccountServer::Listen(std::string* error) {
  asio::error_code ec;
  auto addr = asio::ip::make_address(m_options.host, ec);
  if (ec) {
    *error = "bad listen address '" + m_options.host + "': " + ec.message();
    return false;
  }
  using reuse_port = asio::detail::socket_option::boolean<SOL_SOCKET, SO_REUSEPORT>;
  std::uint16_t port = m_options.port;
  auto held = [this](std::uint16_t p) {
    return "cannot listen on " + m_options.host + ":" + std::to_string(p) +
           ": the address is already in use (another server is listening there; stop it or choose another "
           "--listen port)";
  };
  if (port != 0 && PortHeld(tcp::endpoint(addr, port))) {
    *error = held(port);
    return false;
  }
  for (auto& l : m_listeners) {
    // The first listener finds the port (maybe a free one); the others share it.
    tcp::endpoint ep(addr, port);
    l->acceptor.open(ep.protocol(), ec);
    if (!ec) l->acceptor.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) l->acceptor.set_option(reuse_port(true), ec);
    if (!ec) l->acceptor.bind(ep, ec);
    if (!ec) l->acceptor.listen(4096, ec);
    if (!ec) l->acceptor.non_blocking(true, ec);  // accepting runs until the queue is empty
    if (ec) {
      *error = "cannot listen on " + m_options.host + ":" + std::to_string(port) + ": " + ec.message();
      return false;
    }
    port = l->acceptor.local_endpoint().port();
  }
  std::set<ino_t> ours;
  for (auto& l : m_listeners) {
    struct stat st {};
    if (::fstat(l->acceptor.native_handle(), &st) == 0) ours.insert(st.st_ino);
  }
  if (ForeignListener(tcp::endpoint(addr, port), ours)) {
    for (auto& l : m_listeners) l->acceptor.close(ec);
    *error = held(port);
    return false;
  }
  m_port = port;
  for (auto& l : m_listeners) {
    Listener* lp = l.get();
    asio::post(*lp->io, [this, lp] { Poll(*lp); });
  }
  return true;
}

void AccountServer::Close() {
  for (auto& l : m_listeners) {
    Listener* lp = l.get();
    asio::post(*lp->io, [lp] {
      asio::error_code ignore;
      lp->acceptor.close(ignore);
      lp->retry.cancel();
    });
  }
}

void AccountServer::Wait(Listener& l) {
  l.waiting = true;
  l.acceptor.async_wait(tcp::acceptor::wait_read, [this, &l](const asio::error_code& ec) {
    l.waiting = false;
    if (ec == asio::error::operation_aborted) return;
    Poll(l);
  });
}

void AccountServer::Poll(Listener& l) {
  if (!l.acceptor.is_open()) return;
  switch (AcceptQueued(l)) {
    case AcceptRun::More:
      // Let the connections of this thread move too, then go on.
      asio::post(*l.io, [this, &l] { Poll(l); });
      return;
    case AcceptRun::Full:
      // The idlest are being closed on their threads; accept again once they are.
      return Retry(l, std::chrono::milliseconds(2));
    case AcceptRun::OutOfDescriptors:
      return Backoff(l, "out of file descriptors");
    case AcceptRun::Failed:
      return Backoff(l, std::strerror(errno));
    case AcceptRun::Drained:
      break;
  }
  if (l.waiting) return;
  Wait(l);
  // A connection queued between the last accept and the new wait raised its
  // readiness before anyone waited for it: take it now, not at the next arrival.
  Poll(l);
}

void AccountServer::Backoff(Listener& l, const std::string& why) {
  if (l.backing_off) return;  // a retry is pending already
  // One line every few seconds for all listeners, however often they back off.
  const std::int64_t now = SteadyNs();
  std::int64_t last = m_last_backoff_note.load();
  if (now - last >= std::chrono::nanoseconds(std::chrono::seconds(5)).count() &&
      m_last_backoff_note.compare_exchange_strong(last, now)) {
    const int more = m_backoffs_unnoted.exchange(0);
    m_log.Note("accept: " + why + ", backing off" +
               (more ? " (" + std::to_string(more) + " more times since the last line)" : std::string()));
  } else {
    m_backoffs_unnoted.fetch_add(1);
  }
  Retry(l, std::chrono::milliseconds(50));
}

void AccountServer::Retry(Listener& l, std::chrono::milliseconds delay) {
  if (l.backing_off) return;
  l.backing_off = true;
  l.retry.expires_after(delay);
  l.retry.async_wait([this, &l](const asio::error_code& ec) {
    l.backing_off = false;
    if (ec != asio::error::operation_aborted) Poll(l);
  });
}

AccountServer::AcceptRun AccountServer::AcceptQueued(Listener& l) {
  // Past the total cap each new connection closes an idlest one, on its own
  // thread; a little ahead of those closes, accepting waits for them, so that
  // the descriptors in use stay below the limit.
  const int full = m_options.max_total > 0 ? m_options.max_total + 8 : std::numeric_limits<int>::max();
  for (int i = 0; i < 128; ++i) {
    if (m_active->load() >= full) return AcceptRun::Full;
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    int fd =
        ::accept4(l.acceptor.native_handle(), reinterpret_cast<sockaddr*>(&addr), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (WouldBlock()) return AcceptRun::Drained;
      if (errno == ECONNABORTED || errno == EINTR || errno == EPROTO) continue;  // that peer gave up
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) return AcceptRun::OutOfDescriptors;
      return AcceptRun::Failed;
    }
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::string peer = PeerText(addr);
    std::string address = peer.substr(0, peer.rfind(':'));
    std::make_shared<Connection>(*l.io, fd, addr.ss_family == AF_INET6, std::move(address), std::move(peer), m_dispatch,
                                 m_log, m_options.idle_timeout, m_active, m_table)
        ->Start();
  }
  return AcceptRun::More;
}

}  // namespace ferrox::account
