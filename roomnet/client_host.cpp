#include "roomnet/client_host.h"

#include "roomnet/protocol.h"
#include "roomnet/room_client.h"

namespace roomnet {

ClientHost::ClientHost(std::size_t maxPeers) {
  EnsureEnetInitialized();
  m_host.reset(enet_host_create(nullptr, maxPeers, kChannelCount, 0, 0));
  // A host shared by many clients takes bursts for all of them.
  if (maxPeers > 1) EnlargeSocketBuffers(m_host.get());
}

void ClientHost::Service(int waitMs) {
  if (!m_host) return;
  ENetEvent ev;
  // Each enet_host_service walks every peer, so drain queued events first and
  // go back to the socket only when they run out. A pass reads at most 256
  // datagrams; another pass follows while they come back full (acks carry no
  // event), bounded so that a flood cannot starve the caller's frame.
  for (int pass = 0; pass < 64; ++pass) {
    const enet_uint32 receivedBefore = m_host->totalReceivedPackets;
    int r = enet_host_service(m_host.get(), &ev, pass == 0 && waitMs > 0 ? enet_uint32(waitMs) : 0);
    while (r > 0) {
      auto* owner = static_cast<RoomClient*>(ev.peer ? ev.peer->data : nullptr);
      if (owner)
        owner->QueueEvent(ev);
      else if (ev.type == ENET_EVENT_TYPE_RECEIVE)
        enet_packet_destroy(ev.packet);
      r = enet_host_check_events(m_host.get(), &ev);
    }
    if (m_host->totalReceivedPackets - receivedBefore < 256) break;
  }
}

void ClientHost::Flush() {
  if (m_host) enet_host_flush(m_host.get());
}

}  // namespace roomnet
