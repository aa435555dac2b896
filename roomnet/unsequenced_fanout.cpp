// UnsequencedFanout: ENet unsequenced datagrams written by hand, sent in batches.
#include "roomnet/unsequenced_fanout.h"

#include <enet/protocol.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace roomnet {

namespace {
// The header without a sent time (only datagrams with reliable commands carry one).
constexpr std::size_t kHeaderBytes = 2;
constexpr std::size_t kCommandBytes = sizeof(ENetProtocolSendUnsequenced);

void Put16(std::uint8_t* at, std::uint16_t v) {
  at[0] = std::uint8_t(v >> 8);
  at[1] = std::uint8_t(v);
}
}  // namespace

UnsequencedFanout::UnsequencedFanout(ENetHost* host) : host_(host), data_(kBatch * kMaxDatagram) {}

bool UnsequencedFanout::Begin(ENetPeer* peer) {
  End();
  if (!peer || peer->state != ENET_PEER_STATE_CONNECTED) return false;
  peer_ = peer;
  return true;
}

bool UnsequencedFanout::Add(std::uint8_t channel, std::span<const std::uint8_t> data) {
  if (!peer_ || channel >= peer_->channelCount) return false;
  const std::size_t limit = std::min<std::size_t>(peer_->mtu, kMaxDatagram);
  const std::size_t need = kCommandBytes + data.size();
  if (kHeaderBytes + need > limit) return false;
  if (open_ && used_ + need > limit) Close();
  if (!open_) Open();
  std::uint8_t* at = &data_[count_ * kMaxDatagram + used_];
  // As enet_peer_send numbers an unsequenced packet: the group after the increment.
  ++peer_->outgoingUnsequencedGroup;
  at[0] = std::uint8_t(int(ENET_PROTOCOL_COMMAND_SEND_UNSEQUENCED) | int(ENET_PROTOCOL_COMMAND_FLAG_UNSEQUENCED));
  at[1] = channel;
  Put16(at + 2, 0);  // reliable sequence number: none
  Put16(at + 4, peer_->outgoingUnsequencedGroup);
  Put16(at + 6, std::uint16_t(data.size()));
  if (!data.empty()) std::memcpy(at + kCommandBytes, data.data(), data.size());
  used_ += need;
  return true;
}

void UnsequencedFanout::End() {
  Close();
  peer_ = nullptr;
}

void UnsequencedFanout::Open() {
  if (count_ == kBatch) Flush();
  std::uint8_t* at = &data_[count_ * kMaxDatagram];
  std::uint16_t id = peer_->outgoingPeerID;
  if (peer_->outgoingPeerID < ENET_PROTOCOL_MAXIMUM_PEER_ID)
    id = std::uint16_t(id | (peer_->outgoingSessionID << ENET_PROTOCOL_HEADER_SESSION_SHIFT));
  Put16(at, id);
  used_ = kHeaderBytes;
  sockaddr_in& to = to_[count_];
  to = {};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = peer_->address.host;  // ENet keeps it in network order
  to.sin_port = htons(peer_->address.port);
  open_ = true;
}

void UnsequencedFanout::Close() {
  if (!open_) return;
  open_ = false;
  if (used_ <= kHeaderBytes) return;
  iov_[count_] = {&data_[count_ * kMaxDatagram], used_};
  mmsghdr& m = msgs_[count_];
  m = {};
  m.msg_hdr.msg_name = &to_[count_];
  m.msg_hdr.msg_namelen = sizeof(sockaddr_in);
  m.msg_hdr.msg_iov = &iov_[count_];
  m.msg_hdr.msg_iovlen = 1;
  host_->totalSentData += enet_uint32(used_);
  ++count_;
}

void UnsequencedFanout::Flush() {
  Close();
  if (!host_) return;
  std::size_t i = 0;
  while (i < count_) {
    const int r = sendmmsg(host_->socket, &msgs_[i], unsigned(count_ - i), MSG_NOSIGNAL);
    if (r > 0) {
      i += std::size_t(r);
      sent_ += std::uint64_t(r);
      host_->totalSentPackets += enet_uint32(r);
      continue;
    }
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == ENOBUFS)) {
      dropped_ += count_ - i;  // the socket is full for now: the rest would fail too
      break;
    }
    ++dropped_;  // this one datagram cannot go; the others may
    ++i;
  }
  count_ = 0;
  // A peer begun before the flush goes on in a fresh datagram.
}

}  // namespace roomnet
