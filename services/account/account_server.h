#pragma once
// The TCP side: accept, read one framed packet (8192 bytes at most) within the
// idle limit, dispatch it, write the answer, close. Bad framing, unknown ids
// and undecodable bodies close the connection with a log line. Runs on the
// io_context it is given; every connection works on its own strand.
#include <asio.hpp>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "services/account/request_dispatch.h"
#include "services/account/request_log.h"

namespace ferrox::account {

struct ListenOptions {
  std::string host = "127.0.0.1";
  std::uint16_t port = 9002;  // 0: any free port
  std::chrono::milliseconds idle_timeout{10000};
};

class AccountServer {
public:
  AccountServer(asio::io_context& io, const RequestDispatch& dispatch, RequestLog& log, ListenOptions options);
  ~AccountServer();

  /// Binds and starts accepting. False with `error` when the address cannot be bound.
  bool Listen(std::string* error);
  std::uint16_t Port() const { return m_port; }
  /// Stops accepting; connections in flight finish.
  void Close();
  /// Connections open right now.
  int Active() const { return m_active->load(); }

private:
  void Accept();

  asio::io_context& m_io;
  const RequestDispatch& m_dispatch;
  RequestLog& m_log;
  ListenOptions m_options;
  asio::ip::tcp::acceptor m_acceptor;
  std::uint16_t m_port = 0;
  std::shared_ptr<std::atomic<int>> m_active = std::make_shared<std::atomic<int>>(0);
};

}  // namespace ferrox::account
