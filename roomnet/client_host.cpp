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
  // go back to the socket only when they run out (bounded, so a flood cannot
  // starve the caller's frame).
  int socketPasses = 64;
  int r = enet_host_service(m_host.get(), &ev, waitMs > 0 ? enet_uint32(waitMs) : 0);
  while (r > 0) {
    auto* owner = static_cast<RoomClient*>(ev.peer ? ev.peer->data : nullptr);
    if (owner) owner->QueueEvent(ev);
    else if (ev.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(ev.packet);
    r = enet_host_check_events(m_host.get(), &ev);
    if (r <= 0 && --socketPasses > 0) r = enet_host_service(m_host.get(), &ev, 0);
  }
}

void ClientHost::Flush() {
  if (m_host) enet_host_flush(m_host.get());
}

}  // namespace roomnet
