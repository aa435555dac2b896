#include "services/account/account_server.h"

#include <array>

#include "client/net/wire/pak_head.h"

namespace ferrox::account {

namespace {

using asio::ip::tcp;
using Steady = std::chrono::steady_clock;

// One request's connection. States: reading -> handling -> writing -> draining -> closed.
class Connection : public std::enable_shared_from_this<Connection> {
public:
  Connection(tcp::socket socket, const tcp::endpoint& peer, const RequestDispatch& dispatch, RequestLog& log,
             std::chrono::milliseconds idle, std::shared_ptr<std::atomic<int>> active)
      : m_socket(std::move(socket)),
        m_timer(m_socket.get_executor()),
        m_dispatch(dispatch),
        m_log(log),
        m_idle(idle),
        m_active(std::move(active)) {
    m_active->fetch_add(1);
    m_peer = peer.address().to_string() + ":" + std::to_string(peer.port());
  }
  ~Connection() { m_active->fetch_sub(1); }

  void Start() {
    m_start = Steady::now();
    // The request usually arrives with the connection: take it without a
    // round through the reactor and without arming the idle timer.
    asio::error_code ec;
    m_socket.non_blocking(true, ec);
    std::size_t n = ec ? 0 : m_socket.read_some(asio::buffer(m_buf), ec);
    if (ec == asio::error::would_block || ec == asio::error::try_again) return ReadMore();
    OnRead(ec, n);
  }

private:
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

  // Reads whatever has arrived (usually the whole packet at once) until one packet is complete.
  void ReadMore() {
    ArmTimer();
    auto self = shared_from_this();
    m_socket.async_read_some(asio::buffer(m_buf.data() + m_have, m_buf.size() - m_have),
                             [self](const asio::error_code& ec, std::size_t n) { self->OnRead(ec, n); });
  }

  void OnRead(const asio::error_code& ec, std::size_t n) {
    if (m_state != State::Reading) return;
    m_have += n;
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
    OnBody(asio::error_code());
  }

  void OnBody(const asio::error_code& ec) {
    if (m_state != State::Reading) return;
    if (ec) return Fail("closed mid-packet: " + ec.message());
    m_state = State::Handling;
    m_timer.cancel();  // the idle limit is the peer's; our own work may take longer under load
    std::string error;
    auto self = shared_from_this();
    auto executor = m_socket.get_executor();
    DispatchStatus st = m_dispatch.Dispatch(
        m_head.msgid, m_buf.data() + kPakHeadSize, m_head.len - kPakHeadSize,
        [self, executor](Reply reply) {
          // Inline when already on the connection's thread (cheap requests), else queued to it.
          asio::dispatch(executor, [self, reply = std::move(reply)]() mutable { self->OnReply(std::move(reply)); });
        },
        &error, &m_message);
    if (st != DispatchStatus::Accepted) {
      m_state = State::Reading;  // let Fail close it
      Fail("closed: " + error);
    }
  }

  void OnReply(Reply reply) {
    if (m_state != State::Handling) return;  // timed out meanwhile
    if (!reply.ok) {
      Fail("closed without answer: " + reply.result);
      return;
    }
    m_result = std::move(reply.result);
    m_out = std::move(reply.packets);
    m_state = State::Writing;
    // A reply fits the socket buffer almost always; only a slow peer needs the timer.
    asio::error_code ec;
    std::size_t sent = m_socket.write_some(asio::buffer(m_out), ec);
    if (ec != asio::error::would_block && ec != asio::error::try_again && (ec || sent == m_out.size()))
      return OnWritten(ec);
    if (ec) sent = 0;
    ArmTimer();
    auto self = shared_from_this();
    asio::async_write(m_socket, asio::buffer(m_out) + sent, [self](const asio::error_code& ec, std::size_t) {
      self->OnWritten(ec);
    });
  }

  void OnWritten(const asio::error_code& ec) {
    if (m_state != State::Writing) return;
    Log(ec ? m_result + " (answer not delivered: " + ec.message() + ")" : m_result);
    if (ec) return CloseNow();
    // Closing with unread input would reset the connection and could destroy the
    // answer in flight; a peer that sent more than its one packet is drained first.
    asio::error_code ignore;
    if (m_socket.available(ignore) == 0 && !ignore) return CloseNow();
    m_state = State::Draining;
    ArmTimer();
    m_socket.shutdown(tcp::socket::shutdown_send, ignore);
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

  void Fail(const std::string& why) {
    if (m_state == State::Closed) return;
    if (m_state == State::Draining) return CloseNow();  // answered already; the peer is just slow to close
    Log(why);
    CloseNow();
  }

  void CloseNow() {
    m_state = State::Closed;
    m_timer.cancel();
    asio::error_code ignore;
    m_socket.close(ignore);
  }

  void Log(const std::string& result) {
    double ms = std::chrono::duration<double, std::milli>(Steady::now() - m_start).count();
    m_log.Request(m_peer, m_message.empty() ? "-" : m_message, result, ms);
  }

  enum class State { Reading, Handling, Writing, Draining, Closed };

  tcp::socket m_socket;
  asio::steady_timer m_timer;
  const RequestDispatch& m_dispatch;
  RequestLog& m_log;
  std::chrono::milliseconds m_idle;
  std::shared_ptr<std::atomic<int>> m_active;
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

AccountServer::AccountServer(std::vector<asio::io_context*> ios, const RequestDispatch& dispatch, RequestLog& log,
                             ListenOptions options)
    : m_dispatch(dispatch), m_log(log), m_options(std::move(options)) {
  for (asio::io_context* io : ios) m_listeners.push_back(std::make_unique<Listener>(Listener{io, tcp::acceptor(*io), {}}));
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
  for (auto& l : m_listeners) {
    // The first listener finds the port (maybe a free one); the others share it.
    tcp::endpoint ep(addr, port);
    l->acceptor.open(ep.protocol(), ec);
    if (!ec) l->acceptor.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) l->acceptor.set_option(reuse_port(true), ec);
    if (!ec) l->acceptor.bind(ep, ec);
    if (!ec) l->acceptor.listen(4096, ec);
    if (ec) {
      *error = "cannot listen on " + m_options.host + ":" + std::to_string(port) + ": " + ec.message();
      return false;
    }
    port = l->acceptor.local_endpoint().port();
  }
  m_port = port;
  for (auto& l : m_listeners) Accept(*l);
  return true;
}

void AccountServer::Close() {
  for (auto& l : m_listeners) {
    Listener* lp = l.get();
    asio::post(*lp->io, [lp] {
      asio::error_code ignore;
      lp->acceptor.close(ignore);
    });
  }
}

void AccountServer::Accept(Listener& l) {
  l.acceptor.async_accept(*l.io, l.peer, [this, &l](const asio::error_code& ec, tcp::socket socket) {
    if (ec == asio::error::operation_aborted || !l.acceptor.is_open()) return;
    if (!ec) {
      asio::error_code ignore;
      socket.set_option(tcp::no_delay(true), ignore);
      std::make_shared<Connection>(std::move(socket), l.peer, m_dispatch, m_log, m_options.idle_timeout, m_active)
          ->Start();
    } else if (ec == asio::error::no_descriptors) {
      m_log.Note("accept: out of file descriptors, backing off");
      auto t = std::make_shared<asio::steady_timer>(*l.io, std::chrono::milliseconds(50));
      t->async_wait([this, &l, t](const asio::error_code&) { Accept(l); });
      return;
    }
    Accept(l);
  });
}

}  // namespace ferrox::account
