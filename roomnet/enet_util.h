// Thin RAII layer over ENet shared by the room client, the server and tools.
#pragma once

#include <enet/enet.h>

#include <cstdint>
#include <memory>
#include <string>

namespace google::protobuf {
class MessageLite;
}

namespace roomnet {

/// Initialises ENet once per process; safe to call from any thread.
void EnsureEnetInitialized();

struct EnetHostDeleter {
  void operator()(ENetHost* h) const {
    if (h) enet_host_destroy(h);
  }
};
using EnetHostPtr = std::unique_ptr<ENetHost, EnetHostDeleter>;

/// Releases a packet that no peer took: hold a packet in an EnetPacketPtr
/// while sending it to any number of peers and it is freed exactly once,
/// by ENet when sent or by this deleter when nobody took it.
struct EnetPacketDeleter {
  void operator()(ENetPacket* p) const {
    if (p && p->referenceCount == 0) enet_packet_destroy(p);
  }
};
using EnetPacketPtr = std::unique_ptr<ENetPacket, EnetPacketDeleter>;

/// Asks for larger socket buffers than ENet's 256 KB so bursts of datagrams
/// (many peers sending on the same tick) are not dropped by the kernel.
void EnlargeSocketBuffers(ENetHost* host, int bytes = 4 << 20);

/// Keeps ENet's packet throttle from dropping the peer's unreliable packets:
/// it drops them at random once round trips vary, and a voice frame lost so
/// is one the jitter buffer could have played. Tells the remote end too, so
/// call it once the peer is connected.
void DisableThrottle(ENetPeer* peer);

/// Resolves a numeric or named host; false when it cannot.
bool ResolveAddress(const std::string& host, std::uint16_t port, ENetAddress& out);
std::string AddressToString(const ENetAddress& a);

/// Encodes msg into a new packet: reliable ones for channel 0, unreliable
/// (fragmented without reliability when large) for the stream channel.
ENetPacket* EncodePacket(const google::protobuf::MessageLite& msg, bool reliable);
/// The same, owned.
inline EnetPacketPtr EncodeOwnedPacket(const google::protobuf::MessageLite& msg, bool reliable) {
  return EnetPacketPtr(EncodePacket(msg, reliable));
}

/// Sends and hands the packet to ENet; on failure the packet is destroyed
/// here unless another peer already holds a reference to it.
bool SendPacket(ENetPeer* peer, std::uint8_t channel, ENetPacket* packet);

}  // namespace roomnet
