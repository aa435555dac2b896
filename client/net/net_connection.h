#pragma once
// One TCP connection to the account server. One thread at a time owns its
// I/O (the connect-completion thread, then its receive loop) and is the only
// one that closes it; any thread may Interrupt it, which wakes a blocked read
// or write without racing the owner's close.
#include <mutex>

#include <asio/ip/tcp.hpp>

namespace ferrox {

class NetConnection {
 public:
  explicit NetConnection(asio::io_context& io) : m_socket(io) {}
  NetConnection(const NetConnection&) = delete;
  NetConnection& operator=(const NetConnection&) = delete;

  /// The socket, for its owning thread only.
  asio::ip::tcp::socket& socket() { return m_socket; }

  /// Shuts down both directions (errors ignored) unless already closed. Any thread.
  void Interrupt();

  /// Disconnects without reuse, shuts down and closes at once; errors ignored.
  /// Owning thread only; idempotent.
  void Close();

 private:
  std::mutex m_mutex;  // orders Interrupt against Close, so a closed fd is never touched
  bool m_closed = false;
  asio::ip::tcp::socket m_socket;
};

}  // namespace ferrox
