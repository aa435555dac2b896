#include "client/net/net_connection.h"

#include <sys/socket.h>

namespace ferrox {

void NetConnection::Interrupt() {
  std::lock_guard lock(m_mutex);
  // ::shutdown on the descriptor rather than through the socket object: the
  // owning thread may be inside a blocking call on that object right now.
  if (!m_closed && m_socket.is_open()) ::shutdown(m_socket.native_handle(), SHUT_RDWR);
}

void NetConnection::Close() {
  std::lock_guard lock(m_mutex);
  if (m_closed) return;
  m_closed = true;
  asio::error_code ignored;
  if (m_socket.is_open()) {
    m_socket.shutdown(asio::socket_base::shutdown_both, ignored);
    m_socket.close(ignored);
  }
}

}  // namespace ferrox
