// ClientHost — one ENet host (one UDP socket) that many RoomClients can share,
// so a load tool can run hundreds of clients per thread with one poll.
#pragma once

#include <cstddef>

#include "roomnet/enet_util.h"

namespace roomnet {

class RoomClient;

class ClientHost {
 public:
  /// maxPeers: how many clients may connect through this host at once.
  explicit ClientHost(std::size_t maxPeers);
  ClientHost(const ClientHost&) = delete;
  ClientHost& operator=(const ClientHost&) = delete;

  bool ok() const { return m_host != nullptr; }
  ENetHost* host() { return m_host.get(); }

  /// Receives and sends for all peers; each event is queued on the client that
  /// owns its peer (delivered at that client's next Service()).
  /// waitMs > 0 blocks until traffic or the time-out.
  void Service(int waitMs = 0);
  /// Sends what the clients queued since the last Service().
  void Flush();

 private:
  EnetHostPtr m_host;
};

}  // namespace roomnet
