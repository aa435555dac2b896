#include "client/net/net_connection.h"

#include <sys/socket.h>

namespace ferrox {

NetConnection::Use::Use(NetConnection& c) : m_conn(c) {
  std::lock_guard lock(c.m_mutex);
  m_ok = !c.m_closeRequested && !c.m_closed;
  if (m_ok) ++c.m_users;
}

NetConnection::Use::~Use() {
  if (!m_ok) return;
  std::lock_guard lock(m_conn.m_mutex);
  if (--m_conn.m_users == 0 && m_conn.m_closeRequested) m_conn.CloseLocked();
}

void NetConnection::Interrupt() {
  std::lock_guard lock(m_mutex);
  // ::shutdown on the descriptor rather than through the socket object: a
  // user may be inside a blocking call on that object right now.
  if (!m_closed && m_socket.is_open()) ::shutdown(m_socket.native_handle(), SHUT_RDWR);
}

void NetConnection::Close() {
  std::lock_guard lock(m_mutex);
  m_closeRequested = true;
  if (m_users == 0) CloseLocked();
}

void NetConnection::CloseLocked() {
  if (m_closed) return;
  m_closed = true;
  asio::error_code ignored;
  if (m_socket.is_open()) {
    m_socket.shutdown(asio::socket_base::shutdown_both, ignored);
    m_socket.close(ignored);
  }
}

}  // namespace ferrox
