/*
 * Ties the account-server link to the message classes. Outgoing, SendData encodes a request,
 * numbers it and hands it to NetSocket; incoming, OnRecv looks up a factory by packet id, builds
 * the response and lets it decode and post itself. ConnectAccServer must succeed before SendData
 * will send.
 */
#include "client/net/net_mgr.h"

#include <vector>

#include "client/core/game_app.h"
#include "client/net/messages/all_messages.h"
#include "client/net/net_log.h"

namespace ferrox {

NetMgr::NetMgr() : m_accsocket(std::make_unique<NetSocket>("accountSvr", *this)) { RegisterProtocol(); }

NetMgr::~NetMgr() { Shutdown(); }

NetMgr& NetMgr::instance() {
  static NetMgr instance_;
  return instance_;
}

void NetMgr::RegisterProtocol() {
  ForEachMessagePair([this]<class Req, class Resp>() {
    // The lambda captures nothing, so it converts to the plain function pointer the table holds.
    // Ids without a response keep the null from the array's initialisation, which OnRecv takes as
    // unknown.
    protocolHash[Resp::kId] = [] { return std::shared_ptr<IResponse>(std::make_shared<Resp>()); };
  });
}

bool NetMgr::ConnectAccServer() {
  GameApp* app = GameApp::instance();
  if (!app) {
    net_log::Net("ConnectAccServer: no application object holds the server address");
    return false;
  }
  return ConnectAccServer(app->host, app->port);
}

bool NetMgr::ConnectAccServer(const std::string& host, int port) {
  if (!m_accsocket) m_accsocket = std::make_unique<NetSocket>("accountSvr", *this);
  if (!m_accsocket->Start(host, port)) return false;
  m_accsocket->m_bConnect = true;
  return true;
}

std::uint64_t NetMgr::SendData(IRequest& req) {
  if (!m_accsocket || !m_accsocket->m_bConnect) return 0;
  std::optional<std::vector<std::uint8_t>> packet = req.Encode();
  // The counter moves only after SendEx accepts the packet. With 4 as the last number, a refused
  // send tries 5 and leaves 4, so the next request is 5 again.
  if (!packet || !m_accsocket->SendEx(std::move(*packet), m_lastRequestNo + 1)) return 0;
  return ++m_lastRequestNo;
}

std::uint32_t NetMgr::ParsePackage(const std::uint8_t* data, std::size_t offset, std::size_t size) {
  return ferrox::ParsePackage(data, offset, size);
}

NetMgr::ResponseFactory NetMgr::FactoryFor(std::uint16_t msgid) const {
  return msgid < FuncNum ? protocolHash[msgid] : nullptr;
}

void NetMgr::OnRecv(const std::uint8_t* buffer, std::size_t offset, std::uint64_t requestNo) {
  PakHead head = ReadPakHead(buffer + offset);
  std::vector<std::uint8_t> copy(buffer + offset, buffer + offset + head.len);
  ResponseFactory factory = FactoryFor(head.msgid);
  if (!factory) return;
  // Receive loops of several connections can arrive together; the lock lets one response at a time
  // be built and decoded.
  std::lock_guard lock(m_lock);
  std::shared_ptr<IResponse> response = factory();
  response->requestNo = requestNo;  // before Decode, which posts it
  response->Decode(copy, head.len, head.msgid);
}

void NetMgr::Shutdown() {
  if (!m_accsocket) return;
  m_accsocket->Shutdown();  // no receive loop can reach OnRecv after this
  m_accsocket.reset();
}

}  // namespace ferrox
