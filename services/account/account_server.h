#pragma once
// The TCP side: accept, read one framed packet (8192 bytes at most) within the
// idle limit, dispatch it, write the answer, close. Bad framing, unknown ids
// and undecodable bodies close the connection with a log line. One listener
// per io_context (SO_REUSEPORT), each io_context run by exactly one thread, so
// a connection lives on one thread and needs no strand.
#include <asio.hpp>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "services/account/request_dispatch.h"
#include "services/account/request_log.h"

namespace ferrox::account {

struct ListenOptions {
  std::string host = "127.0.0.1";
  std::uint16_t port = 9002;  // 0: any free port
  std::chrono::milliseconds idle_timeout{10000};
  /// Open connections per source address and in all; a new connection over
  /// either closes the idlest one (of that address, or of all). 0: no cap.
  int max_per_address = 1024;
  int max_total = 0;
};

class ConnectionTable;

class AccountServer {
 public:
  /// Each io_context in `ios` must be run by exactly one thread.
  AccountServer(std::vector<asio::io_context*> ios, const RequestDispatch& dispatch, RequestLog& log,
                ListenOptions options);
  ~AccountServer();

  /// Binds and starts accepting. False with `error` when the address cannot be bound.
  bool Listen(std::string* error);
  std::uint16_t Port() const { return m_port; }
  /// Stops accepting; connections in flight finish.
  void Close();
  /// Connections open right now.
  int Active() const { return m_active->load(); }

 private:
  struct Listener {
    asio::io_context* io;
    asio::ip::tcp::acceptor acceptor;
    asio::steady_timer retry;  // after a failed accept
    bool waiting = false;      // a wait for readiness is pending
    bool backing_off = false;  // a retry after a failed accept is pending
  };
  enum class AcceptRun { Drained, More, Full, OutOfDescriptors, Failed };
  void Wait(Listener& l);
  /// Accepts what is queued and makes sure a wait is pending. Listener's thread only.
  void Poll(Listener& l);
  void Backoff(Listener& l, const std::string& why);
  /// Polls again after `delay` (one retry pending at a time).
  void Retry(Listener& l, std::chrono::milliseconds delay);
  AcceptRun AcceptQueued(Listener& l);

  std::vector<std::unique_ptr<Listener>> m_listeners;
  const RequestDispatch& m_dispatch;
  RequestLog& m_log;
  ListenOptions m_options;
  std::uint16_t m_port = 0;
  std::shared_ptr<std::atomic<int>> m_active = std::make_shared<std::atomic<int>>(0);
  std::shared_ptr<ConnectionTable> m_table;
  std::atomic<std::int64_t> m_last_backoff_note{0};  // steady ns; the line is throttled
  std::atomic<int> m_backoffs_unnoted{0};
};

}  // namespace ferrox::account
