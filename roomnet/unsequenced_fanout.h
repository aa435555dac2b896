// UnsequencedFanout — sends unsequenced data to many peers of one ENet host
// without ENet's outgoing queues: each datagram is written here in ENet's
// wire format (the peer's id and session, then SEND_UNSEQUENCED commands)
// and a whole batch leaves in one sendmmsg. The peers' ENet receives it as
// it would receive enet_peer_send(..., ENET_PACKET_FLAG_UNSEQUENCED).
//
// Why: a voice server sends one datagram per listener every 20 ms. Through
// enet_peer_send each delivery costs an allocation, a list insert and a free,
// and each datagram its own sendmsg; here it costs a copy.
//
// The peer's unsequenced group counter is the one ENet keeps, so this and
// enet_peer_send may take turns on the same peer.
#pragma once

#include <enet/enet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace roomnet {

class UnsequencedFanout {
 public:
  /// `host` must outlive this, and have neither checksum nor compressor.
  explicit UnsequencedFanout(ENetHost* host);
  ~UnsequencedFanout() { Flush(); }
  UnsequencedFanout(const UnsequencedFanout&) = delete;
  UnsequencedFanout& operator=(const UnsequencedFanout&) = delete;

  /// Starts the datagrams to a peer; false (nothing to add) unless the peer
  /// is connected, as enet_peer_send requires.
  bool Begin(ENetPeer* peer);
  /// One unsequenced packet on a channel of the begun peer. Packets go into
  /// the current datagram while the peer's MTU allows, then into a new one;
  /// false for a packet that cannot fit any datagram or a channel the peer
  /// does not have (nothing sent).
  bool Add(std::uint8_t channel, std::span<const std::uint8_t> data);
  /// Ends the begun peer's datagrams; they leave at the next Flush at the
  /// latest (a full batch flushes itself).
  void End();
  /// Sends every finished datagram.
  void Flush();

  std::uint64_t datagramsSent() const { return sent_; }
  /// Datagrams the socket refused (its buffer full); like ENet, not retried.
  std::uint64_t datagramsDropped() const { return dropped_; }

 private:
  static constexpr std::size_t kBatch = 64;
  static constexpr std::size_t kMaxDatagram = 1500;
  void Open();   ///< a new datagram for the begun peer
  void Close();  ///< the open datagram joins the batch (if it holds a command)

  ENetHost* host_;
  ENetPeer* peer_ = nullptr;
  bool open_ = false;
  std::size_t used_ = 0;            ///< bytes of the open datagram
  std::size_t count_ = 0;           ///< finished datagrams in the batch
  std::vector<std::uint8_t> data_;  ///< kBatch datagrams of kMaxDatagram bytes
  std::array<sockaddr_in, kBatch> to_{};
  std::array<iovec, kBatch> iov_{};
  std::array<mmsghdr, kBatch> msgs_{};
  std::uint64_t sent_ = 0, dropped_ = 0;
};

}  // namespace roomnet
