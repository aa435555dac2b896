#pragma once
// NetMgr: the one object through which the game talks to the account
// server. Requests go out through SendData; every whole packet a receive
// loop hands to OnRecv becomes the response class registered for its id,
// is decoded under m_lock and posted to the main-thread queue, whose pump
// publishes it on the event bus as "Enum_" + message name.
//
// ConnectAccServer and SendData are for the main thread; OnRecv runs on the
// receive threads. The destructor (and Shutdown) joins every network thread.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "client/net/i_request.h"
#include "client/net/i_response.h"
#include "client/net/net_socket.h"
#include "client/net/wire/pak_head.h"

namespace ferrox {

class NetMgr {
 public:
  static constexpr std::uint16_t SIZEOF_MAX_PACKAGE = ferrox::SIZEOF_MAX_PACKAGE;
  static constexpr std::uint16_t SIZEOF_PACKAGE_LEN = ferrox::SIZEOF_PACKAGE_LEN;
  static constexpr std::uint16_t SIZEOF_HEAD_LEN = ferrox::SIZEOF_HEAD_LEN;
  static constexpr std::uint16_t FuncNum = ferrox::FuncNum;

  using ResponseFactory = std::shared_ptr<IResponse> (*)();

  /// A manager of its own (tests, tools); the game uses instance().
  NetMgr();
  ~NetMgr();
  NetMgr(const NetMgr&) = delete;
  NetMgr& operator=(const NetMgr&) = delete;

  /// The process-wide manager, created on first use.
  static NetMgr& instance();

  /// Stores the 25 response classes at their ids.
  void RegisterProtocol();

  /// Enables the link to the application object's host and port. Opens no
  /// connection. False (logged, link left as it was) when there is no
  /// application object or its host is not a numeric IPv4 address.
  bool ConnectAccServer();
  /// The same with an explicit address.
  bool ConnectAccServer(const std::string& host, int port);

  /// Encodes `req` and sends it on a new connection, if the link is enabled.
  /// The request's number (1, 2, ... per manager), which its answers carry
  /// as IResponse::requestNo; 0 when nothing was sent (link not enabled, not
  /// encodable, or discarded because another connect is in progress).
  std::uint64_t SendData(IRequest& req);

  /// The number of the newest request sent; 0 before the first.
  std::uint64_t LastRequestNo() const { return m_lastRequestNo; }

  /// The packet test: 0 unless `size` bytes from `offset` hold a whole packet, else its len.
  static std::uint32_t ParsePackage(const std::uint8_t* data, std::size_t offset, std::size_t size);

  /// One whole packet at `buffer + offset`: decodes and posts it, or drops
  /// it silently when its id has no registered class. `requestNo`: the
  /// request whose connection it came on. Any thread.
  void OnRecv(const std::uint8_t* buffer, std::size_t offset, std::uint64_t requestNo = 0);

  /// The registered class for `msgid`, or null.
  ResponseFactory FactoryFor(std::uint16_t msgid) const;

  /// Interrupts every connection, joins every network thread and drops the
  /// link; a later ConnectAccServer creates a fresh one. Main thread.
  void Shutdown();

  NetSocket* accsocket() { return m_accsocket.get(); }
  /// The account-server link's newest failure since the last request went out (see NetSocket).
  std::optional<LinkFailure> LastFailure() { return m_accsocket ? m_accsocket->LastFailure() : std::nullopt; }

 private:
  std::unique_ptr<NetSocket> m_accsocket;
  std::uint64_t m_lastRequestNo = 0;  // main thread; survives Shutdown so numbers never repeat
  std::mutex m_lock;
  std::array<ResponseFactory, FuncNum> protocolHash{};
};

}  // namespace ferrox
