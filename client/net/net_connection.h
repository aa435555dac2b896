#pragma once
// One TCP connection to the account server, used by up to two threads at
// once: its receive loop (reading) and the connect-completion thread
// (writing the request). Each holds a Use while it works on the socket; a
// Close takes effect when the last Use ends, so the descriptor is never
// closed under a thread that is still using it. Interrupt (any thread) wakes
// a blocked read or write.
#include <mutex>

#include <asio/ip/tcp.hpp>

namespace ferrox {

class NetConnection {
 public:
  explicit NetConnection(asio::io_context& io) : m_socket(io) {}
  NetConnection(const NetConnection&) = delete;
  NetConnection& operator=(const NetConnection&) = delete;

  /// Permission to do I/O on socket(); false once the connection is closed.
  class Use {
   public:
    explicit Use(NetConnection& c);
    ~Use();
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;
    explicit operator bool() const { return m_ok; }

   private:
    NetConnection& m_conn;
    bool m_ok;
  };

  /// The socket. Outside the connect step, only while holding a Use.
  asio::ip::tcp::socket& socket() { return m_socket; }

  /// Shuts down both directions (errors ignored) unless already closed. Any thread.
  void Interrupt();

  /// Disconnects without reuse, shuts down and closes, at once or when the
  /// last Use ends; errors ignored. Idempotent.
  void Close();

 private:
  void CloseLocked();

  std::mutex m_mutex;
  int m_users = 0;
  bool m_closeRequested = false;
  bool m_closed = false;
  asio::ip::tcp::socket m_socket;
};

}  // namespace ferrox
