/*
 * Runs one TCP connection per request against a stored endpoint. Start stores the address, SendEx
 * opens a socket and begins the connect, and OnConnected on the I/O thread starts the receive loop
 * and writes the packet. Receive loops come back through Deliver and NoteFailure. isConnecting
 * admits one connect at a time, while m_stateLock guards the endpoint, the connections, the
 * shutdown flag and the last failure.
 */
#include "client/net/net_socket.h"

#include <asio/connect.hpp>
#include <asio/post.hpp>

#include "client/net/net_log.h"
#include "client/net/net_mgr.h"

namespace ferrox {
namespace {

std::string FullDescription(const asio::error_code& ec) {
  return ec.message() + " (" + ec.category().name() + ":" + std::to_string(ec.value()) + ")";
}

}  // namespace

// DescribeLinkFailure compares against these exact words, so a change to one must be made there
// too.
std::string LinkFailureCause(const LinkFailure& f) {
  namespace e = asio::error;
  // Tested first because a Closed failure carries an empty code, which would match none of the
  // errors below and come out as "failed".
  if (f.stage == LinkFailure::Stage::Closed) return "closed";
  const asio::error_code& c = f.code;
  if (c == e::connection_refused) return "refused";
  if (c == e::connection_reset || c == e::connection_aborted || c == e::broken_pipe) return "reset";
  if (c == e::host_unreachable || c == e::network_unreachable || c == e::network_down) return "unreachable";
  if (c == e::timed_out) return "timed out";
  return "failed";
}

std::string DescribeLinkFailure(const LinkFailure& f) {
  const std::string where = f.endpoint.empty() ? std::string("the server") : f.endpoint;
  const std::string cause = LinkFailureCause(f);
  if (cause == "closed") return "connection closed by " + where + " before a reply";
  const std::string detail = " (" + f.code.message() + ")";
  if (cause == "refused") return "connection refused by " + where + detail;
  if (cause == "reset") return "connection reset by " + where + detail;
  if (cause == "unreachable") return where + " is unreachable" + detail;
  if (cause == "timed out") return "connecting to " + where + " timed out" + detail;
  return (f.stage == LinkFailure::Stage::Connect ? "connecting to " : "receiving from ") + where + " failed" + detail;
}

NetSocket::NetSocket(std::string n, NetMgr& owner) : name(std::move(n)), m_owner(owner) {
  // Without the work guard, run() would return as soon as no connect was outstanding, and later
  // completions would never be handled.
  m_work.emplace(asio::make_work_guard(m_io));
  m_ioThread = std::thread([this] { m_io.run(); });
}

NetSocket::~NetSocket() { Shutdown(); }

bool NetSocket::Start(const std::string& strIP, int port) {
  asio::error_code ec;
  asio::ip::address_v4 addr = asio::ip::make_address_v4(strIP, ec);
  // The range check must come before the cast to 16 bits: 65536 would otherwise wrap to port 0. A
  // rejected address leaves the earlier endpoint in place.
  if (ec || port < 0 || port > 65535) {
    net_log::Net("Connect Exception:" + strIP + ":" + std::to_string(port) + " is not a numeric IPv4 address and port");
    return false;
  }
  std::lock_guard lock(m_stateLock);
  m_IP_Port = asio::ip::tcp::endpoint(addr, static_cast<std::uint16_t>(port));
  return true;
}

bool NetSocket::SendEx(std::vector<std::uint8_t> msg, std::uint64_t requestNo) {
  // exchange tests and claims the flag in one step. Each early return below has to clear it again,
  // or all later sends would be refused.
  if (isConnecting.exchange(true)) return false;  // one connect at a time; the packet is dropped
  std::unique_lock lock(m_stateLock);
  if (m_shuttingDown) {
    isConnecting = false;
    return false;
  }
  if (!m_IP_Port) {
    lock.unlock();
    net_log::Net("Connect Exception:no server address; call Start first");
    isConnecting = false;
    return false;
  }
  asio::ip::tcp::endpoint ep = *m_IP_Port;
  // Forgets the previous request's failure, so LastFailure speaks of the connection begun here.
  m_lastFailure.reset();
  net_log::Net("Connecting To " + ep.address().to_string() + ":" + std::to_string(ep.port()));
  auto conn = std::make_shared<NetConnection>(m_io);
  asio::error_code ec;
  // Opened explicitly so that a failure to create the socket is reported by SendEx's return value
  // and not later in the completion handler.
  conn->socket().open(asio::ip::tcp::v4(), ec);
  if (ec) {
    lock.unlock();
    net_log::Net("Connect Exception:" + ec.message());
    isConnecting = false;
    return false;
  }
  m_ClientSocket = conn;
  m_pending = conn;
  // The handler owns the connection and the packet, which keeps both alive until the connect
  // completes or is aborted.
  conn->socket().async_connect(ep, [this, conn, packet = std::move(msg), requestNo](asio::error_code result) mutable {
    OnConnected(std::move(conn), std::move(packet), requestNo, result);
  });
  return true;
}

void NetSocket::OnConnected(std::shared_ptr<NetConnection> conn, std::vector<std::uint8_t> packet,
                            std::uint64_t requestNo, asio::error_code ec) {
  // Held from before the receive loop starts until the write is done, so a
  // loop that ends at once cannot close the socket under the write.
  std::optional<NetConnection::Use> writing;
  bool connected = false;
  {
    std::lock_guard lock(m_stateLock);
    if (m_pending == conn) m_pending.reset();
    if (m_shuttingDown) {
      conn->Close();
      isConnecting = false;
      return;
    }
    if (!ec) {
      writing.emplace(*conn);
      // Both starts run under m_stateLock, and m_Recv.Start then takes m_loopsLock. Keep that
      // order: code holding m_loopsLock must not take m_stateLock.
      m_Send.Start(conn, name);
      // The receive loop runs before the request goes out, so no reply is missed.
      m_Recv.Start(conn, this, name, requestNo);
      connected = true;
    }
  }
  if (connected) {
    net_log::Net("socket connected OK.\n");
    if (m_beforeSend) m_beforeSend();
    if (!m_Send.Send(packet)) net_log::Net("Send Message DisConnect");
  } else {
    net_log::Log("Send Message Exception:" + FullDescription(ec));
    NoteFailure(LinkFailure::Stage::Connect, ec);
    conn->Close();
  }
  // Cleared last, so no new SendEx can replace the sender's connection during the write. The
  // receive loop is already listed by now, so Idle cannot report true between the connect and the
  // loop's start.
  isConnecting = false;
}

void NetSocket::Deliver(const std::uint8_t* buffer, std::size_t offset, std::uint64_t requestNo) {
  m_owner.OnRecv(buffer, offset, requestNo);
}

void NetSocket::NoteFailure(LinkFailure::Stage stage, asio::error_code code) {
  std::lock_guard lock(m_stateLock);
  std::string endpoint;
  if (m_IP_Port) endpoint = m_IP_Port->address().to_string() + ":" + std::to_string(m_IP_Port->port());
  m_lastFailure = LinkFailure{stage, code, std::move(endpoint)};
}

std::optional<LinkFailure> NetSocket::LastFailure() {
  std::lock_guard lock(m_stateLock);
  return m_lastFailure;
}

void NetSocket::DisConnect() {
  std::shared_ptr<NetConnection> current;
  {
    std::lock_guard lock(m_stateLock);
    // Moving the pointer out means a second DisConnect has no connection left to interrupt.
    current = std::move(m_ClientSocket);
  }
  // Its receive loop wakes, ends and closes it.
  if (current) current->Interrupt();
  m_Send.Stop();
  m_Recv.Stop();
  // From here NetMgr::SendData returns 0 until ConnectAccServer sets the flag again.
  m_bConnect = false;
  net_log::Net("DisConnect\n");
}

void NetSocket::Shutdown() {
  std::shared_ptr<NetConnection> current;
  {
    std::lock_guard lock(m_stateLock);
    // The flag is never reset, so a NetSocket cannot be used again after Shutdown; NetMgr creates
    // a new one.
    if (m_shuttingDown) return;
    m_shuttingDown = true;
    current = m_ClientSocket;
  }
  // Wake a write blocked on the completion thread, then abort an outstanding
  // connect on that thread (the only one that may close it) and let it finish.
  if (current) current->Interrupt();
  // Posted before the work guard is released, while run() is sure to be still active. If the
  // connect is outstanding, Close makes its handler run with an error, and OnConnected then
  // returns at the m_shuttingDown test. If it has already completed, m_pending is empty and
  // nothing is closed here.
  asio::post(m_io, [this] {
    std::shared_ptr<NetConnection> pending;
    {
      std::lock_guard lock(m_stateLock);
      pending = std::move(m_pending);
    }
    if (pending) pending->Close();
  });
  m_work.reset();
  if (m_ioThread.joinable()) m_ioThread.join();
  // Must follow the I/O thread's join, because an OnConnected still running there could have just
  // added a receive loop.
  m_Recv.JoinAll();
}

}  // namespace ferrox
