/*
 * Plays a server on loopback that follows a fixed script on each connection. One thread accepts
 * and starts a further thread per connection, which runs the steps in order. Received packets,
 * signals, the release flag and the open descriptors are shared with the test under m_mutex. The
 * destructor wakes whatever blocks before it joins the threads.
 */
#include "scripted_peer.h"

#include <sys/socket.h>

#include <algorithm>

#include <asio/read.hpp>
#include <asio/write.hpp>

#include "client/net/wire/pak_head.h"

namespace ferrox::test {

using asio::ip::tcp;
using Kind = PeerStep::Kind;

PeerScript& PeerScript::ReadRequest() {
  steps.push_back({Kind::ReadRequest, {}, {}});
  return *this;
}
PeerScript& PeerScript::Send(std::vector<std::uint8_t> b) {
  steps.push_back({Kind::Send, std::move(b), {}});
  return *this;
}
PeerScript& PeerScript::SendHex(const std::string& hex) {
  std::vector<std::uint8_t> b;
  FromHex(hex, &b);
  return Send(std::move(b));
}
PeerScript& PeerScript::Pause(int ms) {
  steps.push_back({Kind::Pause, {}, std::chrono::milliseconds(ms)});
  return *this;
}
PeerScript& PeerScript::Close() {
  steps.push_back({Kind::Close, {}, {}});
  return *this;
}
PeerScript& PeerScript::Reset() {
  steps.push_back({Kind::Reset, {}, {}});
  return *this;
}
PeerScript& PeerScript::StayOpen() {
  steps.push_back({Kind::StayOpen, {}, {}});
  return *this;
}
PeerScript& PeerScript::Signal() {
  steps.push_back({Kind::Signal, {}, {}});
  return *this;
}
PeerScript& PeerScript::WaitRelease() {
  // This step waits for Release(), not for the signals that the WaitSignal method counts.
  steps.push_back({Kind::WaitSignal, {}, {}});
  return *this;
}

ScriptedPeer::ScriptedPeer(std::vector<PeerScript> scripts)
    : m_acceptor(m_io, tcp::endpoint(asio::ip::address_v4::loopback(), 0)), m_scripts(std::move(scripts)) {
  // Port 0 lets the system choose a free port, so the real number is read back before the test
  // needs it.
  m_port = m_acceptor.local_endpoint().port();
  m_thread = std::thread([this] { AcceptLoop(); });
}

ScriptedPeer::~ScriptedPeer() {
  m_stop = true;
  {
    std::lock_guard lock(m_mutex);
    m_released = true;
    for (int fd : m_openFds) ::shutdown(fd, SHUT_RDWR);
  }
  m_cv.notify_all();
  ::shutdown(m_acceptor.native_handle(), SHUT_RDWR);  // wakes the blocking accept
  // The accept thread is joined first because it adds to m_conns, which the next loop walks.
  m_thread.join();
  for (auto& t : m_conns) t.join();
}

void ScriptedPeer::AcceptLoop() {
  while (!m_stop) {
    asio::error_code ec;
    tcp::socket s = m_acceptor.accept(ec);
    if (ec || m_stop) return;
    int index = m_accepted++;
    // Connections beyond the last script repeat it: with two scripts, indexes 0, 1 and 2 use
    // scripts 0, 1 and 1. At least one script is required.
    const PeerScript& script = m_scripts[std::min<std::size_t>(index, m_scripts.size() - 1)];
    {
      std::lock_guard lock(m_mutex);
      m_openFds.push_back(s.native_handle());
    }
    m_conns.emplace_back(
        [this, sock = std::move(s), &script, index]() mutable { Serve(std::move(sock), script, index); });
  }
}

void ScriptedPeer::Serve(tcp::socket s, const PeerScript& script, int index) {
  asio::error_code ec;
  // Without this, small writes could be held back and merged, and the tests that split packets
  // rely on separate ones.
  s.set_option(tcp::no_delay(true), ec);
  auto forget = [&] {
    std::lock_guard lock(m_mutex);
    // Done before the socket closes: the system may reuse the number, and the destructor would
    // then shut down a stranger's descriptor.
    std::erase(m_openFds, s.native_handle());
  };
  for (const PeerStep& step : script.steps) {
    switch (step.kind) {
      case Kind::ReadRequest: {
        std::vector<std::uint8_t> head(4);
        if (asio::read(s, asio::buffer(head), ec) != 4) break;
        std::uint16_t len = ReadU16Le(head.data());
        std::vector<std::uint8_t> packet = head;
        // The length includes the header, so a length of 6 leaves two bytes to read and 4 leaves
        // none.
        if (len > 4) {
          packet.resize(len);
          asio::read(s, asio::buffer(packet.data() + 4, len - 4), ec);
        }
        std::lock_guard lock(m_mutex);
        m_requests.emplace_back(index, std::move(packet));
        break;
      }
      case Kind::Send:
        asio::write(s, asio::buffer(step.bytes), ec);
        break;
      case Kind::Pause:
        std::this_thread::sleep_for(step.pause);
        break;
      case Kind::Close:
        forget();
        s.shutdown(tcp::socket::shutdown_both, ec);
        s.close(ec);
        break;
      case Kind::Reset:
        forget();
        // Lingering for zero seconds makes close send a reset instead of a normal end of stream.
        s.set_option(asio::socket_base::linger(true, 0), ec);
        s.close(ec);
        break;
      case Kind::StayOpen: {
        // Until the peer goes away (its destructor shuts this socket down).
        std::uint8_t sink[256];
        // Throws away what the client sends; the read gives 0 once the client closes, and the
        // script moves on.
        while (!m_stop && s.read_some(asio::buffer(sink), ec) > 0) {}
        break;
      }
      case Kind::Signal: {
        std::lock_guard lock(m_mutex);
        ++m_signals;
        m_cv.notify_all();
        break;
      }
      case Kind::WaitSignal: {
        std::unique_lock lock(m_mutex);
        // The flag stays set, so a release that comes before this step is not lost.
        m_cv.wait(lock, [&] { return m_released; });
        break;
      }
    }
  }
  if (s.is_open()) {
    // Reached by scripts that end without Close or Reset.
    forget();
    s.close(ec);
  }
}

std::vector<std::vector<std::uint8_t>> ScriptedPeer::Requests() {
  std::vector<std::pair<int, std::vector<std::uint8_t>>> byConn;
  {
    std::lock_guard lock(m_mutex);
    byConn = m_requests;
  }
  // Each connection has its own thread, so reads on two connections land in
  // either order; the client's order is the connections' accept order.
  std::stable_sort(byConn.begin(), byConn.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::vector<std::uint8_t>> out;
  out.reserve(byConn.size());
  for (auto& [conn, packet] : byConn) out.push_back(std::move(packet));
  return out;
}

bool ScriptedPeer::WaitSignal(int n, std::chrono::milliseconds timeout) {
  std::unique_lock lock(m_mutex);
  // Signals add up over all connections and are never used up, so n is a total since the start.
  // False means the time ran out.
  return m_cv.wait_for(lock, timeout, [&] { return m_signals >= n; });
}

void ScriptedPeer::Release() {
  {
    std::lock_guard lock(m_mutex);
    m_released = true;
  }
  m_cv.notify_all();
}

ScriptedPeer::RefusingPort::RefusingPort() : m_socket(m_io) {
  // No SO_REUSEADDR: nobody else may bind the port while it is held.
  m_socket.open(tcp::v4());
  // Bound but never listening, so a connect to this port is refused.
  m_socket.bind(tcp::endpoint(asio::ip::address_v4::loopback(), 0));
  m_port = m_socket.local_endpoint().port();
}

}  // namespace ferrox::test
