/*
 * Wraps the ENet and protobuf calls that the room code shares: library start-up, socket and
 * throttle tuning, address lookup, and turning a message into a packet that is then sent. A packet
 * from EncodePacket belongs to the caller until SendPacket or an EnetPacketPtr takes it.
 */
#include "roomnet/enet_util.h"

#include <google/protobuf/message_lite.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "roomnet/protocol.h"

namespace roomnet {

void EnsureEnetInitialized() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (enet_initialize() != 0) {
      std::fprintf(stderr, "roomnet: ENet failed to initialise\n");
      std::abort();
    }
    std::atexit(enet_deinitialize);
  });
}

void EnlargeSocketBuffers(ENetHost* host, int bytes) {
  if (!host) return;
  enet_socket_set_option(host->socket, ENET_SOCKOPT_RCVBUF, bytes);
  enet_socket_set_option(host->socket, ENET_SOCKOPT_SNDBUF, bytes);
}

void DisableThrottle(ENetPeer* peer) {
  if (peer) enet_peer_throttle_configure(peer, ENET_PEER_PACKET_THROTTLE_INTERVAL, 0, 0);
}

bool ResolveAddress(const std::string& host, std::uint16_t port, ENetAddress& out) {
  EnsureEnetInitialized();
  out.port = port;
  if (host.empty() || host == "*" || host == "0.0.0.0") {
    out.host = ENET_HOST_ANY;
    return true;
  }
  return enet_address_set_host_ip(&out, host.c_str()) == 0 || enet_address_set_host(&out, host.c_str()) == 0;
}

std::string AddressToString(const ENetAddress& a) {
  char ip[64] = "?";
  enet_address_get_host_ip(&a, ip, sizeof ip);
  return std::string(ip) + ":" + std::to_string(a.port);
}

ENetPacket* EncodePacket(const google::protobuf::MessageLite& msg, bool reliable) {
  const size_t size = msg.ByteSizeLong();
  enet_uint32 flags = reliable ? ENET_PACKET_FLAG_RELIABLE : ENET_PACKET_FLAG_UNRELIABLE_FRAGMENT;
  ENetPacket* p = enet_packet_create(nullptr, size, flags);
  if (!p) return nullptr;
  // Uses the sizes that ByteSizeLong cached above, so msg must not change in between or the bytes
  // would not fit the packet.
  msg.SerializeWithCachedSizesToArray(p->data);
  return p;
}

bool SendPacket(ENetPeer* peer, std::uint8_t channel, ENetPacket* packet) {
  // enet_peer_send raises the packet's reference count when it accepts it, so the deleter leaves a
  // sent packet alone and frees a refused one that no other peer holds.
  EnetPacketPtr owned(packet);
  return owned && enet_peer_send(peer, channel, owned.get()) == 0;
}

}  // namespace roomnet
