#pragma once
// NetSocket: the client's link to the account server, one short TCP
// connection per request. SendEx begins an asynchronous connect and returns
// at once; the connect completes on this socket's I/O thread, which starts
// the connection's receive loop and then writes the packet. Receive loops
// hand every whole packet to the owning NetMgr.
//
// Threads: the constructor starts the I/O thread; Shutdown (also run by the
// destructor) interrupts every connection and joins the I/O thread and every
// receive loop. SendEx, Start and Shutdown are for the main thread.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>

#include "client/net/net_connection.h"
#include "client/net/net_thread.h"

namespace ferrox {

class NetMgr;

/// What the network last did to a request: the connect or a receive failed
/// with `code`, or the server closed the connection (`code` empty) before
/// a whole reply.
struct LinkFailure {
  enum class Stage { Connect, Receive, Closed } stage = Stage::Connect;
  asio::error_code code;
  std::string endpoint;  ///< HOST:PORT
};

/// One word for the cause: "refused", "reset", "unreachable", "timed out",
/// "closed" (by the server, before a reply), or "failed".
std::string LinkFailureCause(const LinkFailure& failure);
/// A sentence for a person: "connection refused by 127.0.0.1:9 (Connection refused)".
std::string DescribeLinkFailure(const LinkFailure& failure);

class NetSocket {
 public:
  NetSocket(std::string name, NetMgr& owner);
  ~NetSocket();
  NetSocket(const NetSocket&) = delete;
  NetSocket& operator=(const NetSocket&) = delete;

  /// Parses `strIP` as a numeric IPv4 address and stores the endpoint; no
  /// connection is opened. False (and logged) when it is not one.
  bool Start(const std::string& strIP, int port);

  /// Sends one framed packet on a new connection; its answers reach the
  /// owner tagged with `requestNo`. Discarded without a log line while
  /// another connect is in progress. True when the connect was begun.
  bool SendEx(std::vector<std::uint8_t> msg, std::uint64_t requestNo = 0);

  /// Interrupts the newest connection, stops the sender and the newest
  /// receive loop, clears m_bConnect.
  void DisConnect();

  /// Interrupts every connection and joins every network thread. Idempotent.
  void Shutdown();

  /// Test seam: runs on the connect-completion thread after the receive loop
  /// has started and before the packet is written.
  void SetBeforeSendHook(std::function<void()> hook) { m_beforeSend = std::move(hook); }

  const std::string& Name() const { return name; }

  /// No connect in progress and every receive loop has ended: nothing more
  /// will be posted until the next SendEx.
  bool Idle() { return !isConnecting && m_Recv.Running() == 0; }

  /// The newest failure since the last SendEx; none when it went through. Any thread.
  std::optional<LinkFailure> LastFailure();

  std::atomic<bool> m_bConnect{false};
  std::atomic<bool> isConnecting{false};

 private:
  friend class NetRecvThread;

  void OnConnected(std::shared_ptr<NetConnection> conn, std::vector<std::uint8_t> packet, std::uint64_t requestNo,
                   asio::error_code ec);
  /// Receive loops call this for each whole packet at `offset` of `buffer`.
  void Deliver(const std::uint8_t* buffer, std::size_t offset, std::uint64_t requestNo);
  /// Receive loops call this when theirs ends on an error or the peer's close
  /// with no whole packet delivered.
  void NoteFailure(LinkFailure::Stage stage, asio::error_code code);

  asio::io_context m_io;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> m_work;
  std::thread m_ioThread;

  std::mutex m_stateLock;                         // guards the fields below
  std::shared_ptr<NetConnection> m_ClientSocket;  // newest connection
  std::shared_ptr<NetConnection> m_pending;       // connection whose connect is outstanding
  std::optional<asio::ip::tcp::endpoint> m_IP_Port;
  bool m_shuttingDown = false;
  std::optional<LinkFailure> m_lastFailure;

  NetSendThread m_Send;
  NetRecvThread m_Recv;
  std::string name;
  NetMgr& m_owner;
  std::function<void()> m_beforeSend;
};

}  // namespace ferrox
