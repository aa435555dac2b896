// UnsequencedFanout against real ENet peers on loopback: what it writes must
// be what their ENet receives as unsequenced packets.
#include "roomnet/unsequenced_fanout.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "roomnet/enet_util.h"

namespace {

using roomnet::EnetHostPtr;
using roomnet::UnsequencedFanout;
using Bytes = std::vector<std::uint8_t>;

// A packet as a client's ENet delivered it, with the bytes copied out, because Pump destroys the
// ENet packet right after recording it.
struct Received {
  std::uint8_t channel;
  Bytes data;
  bool unsequenced;
};

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }
/// "a7" for ('a', 7).
Bytes Tag(char c, int n) {
  Bytes b{std::uint8_t(c)};
  for (char d : std::to_string(n)) b.push_back(std::uint8_t(d));
  return b;
}

class UnsequencedFanoutTest : public ::testing::Test {
 protected:
  static constexpr int kClients = 3;
  static constexpr std::uint8_t kChannels = 3;

  // Port 0 lets the system pick a free port, which is then read back from the socket; only the
  // host part is replaced by the loopback address. enet_host_connect merely starts a handshake, so
  // SetUp pumps until the server has seen all three connects.
  void SetUp() override {
    roomnet::EnsureEnetInitialized();
    ENetAddress addr{};
    enet_address_set_host_ip(&addr, "127.0.0.1");
    server_.reset(enet_host_create(&addr, 8, kChannels, 0, 0));
    ASSERT_TRUE(server_);
    roomnet::EnlargeSocketBuffers(server_.get());
    ENetAddress bound{};
    ASSERT_EQ(enet_socket_get_address(server_->socket, &bound), 0);
    for (int i = 0; i < kClients; ++i) {
      clients_.emplace_back(enet_host_create(nullptr, 1, kChannels, 0, 0));
      ASSERT_TRUE(clients_.back());
      roomnet::EnlargeSocketBuffers(clients_.back().get());
      bound.host = addr.host;
      ASSERT_NE(enet_host_connect(clients_.back().get(), &bound, kChannels, 0), nullptr);
    }
    received_.resize(kClients);
    Pump([&] { return int(serverPeers_.size()) == kClients; });
    ASSERT_EQ(int(serverPeers_.size()), kClients);
  }

  /// Services every host until `done` holds or about 5 s passed.
  template <class Done>
  void Pump(Done done) {
    // All hosts run on this one thread, so each is serviced with a zero timeout and none holds up
    // the others. Running out of rounds is no failure here: callers must check afterwards that
    // what they waited for happened.
    for (int round = 0; round < 5000 && !done(); ++round) {
      ENetEvent ev;
      // Peers are listed in the order their handshakes finish, which need not be the order of
      // clients_. A slot that connects again is appended a second time.
      while (enet_host_service(server_.get(), &ev, 0) > 0)
        if (ev.type == ENET_EVENT_TYPE_CONNECT) serverPeers_.push_back(ev.peer);
      for (int i = 0; i < kClients; ++i)
        while (enet_host_service(clients_[std::size_t(i)].get(), &ev, 0) > 0) {
          if (ev.type != ENET_EVENT_TYPE_RECEIVE) continue;
          received_[std::size_t(i)].push_back({ev.channelID,
                                               Bytes(ev.packet->data, ev.packet->data + ev.packet->dataLength),
                                               (ev.packet->flags & ENET_PACKET_FLAG_UNSEQUENCED) != 0});
          enet_packet_destroy(ev.packet);
        }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  /// The client that the server knows as serverPeers_[p].
  int ClientOf(int p) const {
    // All clients share the loopback address, so only the port tells them apart. The result is -1
    // if no client's socket has the peer's port.
    for (int i = 0; i < kClients; ++i) {
      ENetAddress own{};
      if (enet_socket_get_address(clients_[std::size_t(i)]->socket, &own) == 0 &&
          own.port == serverPeers_[std::size_t(p)]->address.port)
        return i;
    }
    return -1;
  }

  std::size_t ReceivedTotal() const {
    std::size_t n = 0;
    for (const auto& r : received_) n += r.size();
    return n;
  }

  EnetHostPtr server_;
  std::vector<EnetHostPtr> clients_;
  // Not owned: these point into the server host's own peer array and are valid only as long as
  // server_ is.
  std::vector<ENetPeer*> serverPeers_;
  std::vector<std::vector<Received>> received_;
};

TEST_F(UnsequencedFanoutTest, EachPeerGetsItsOwnPacketsOnTheirChannelsAsUnsequenced) {
  UnsequencedFanout fanout(server_.get());
  // The handshakes have already raised ENet's counter, so only the difference tells what the
  // fanout sent. The check after Flush thus needs the fanout to add its datagrams to the host's
  // own total.
  const auto sentBefore = server_->totalSentPackets;
  for (int p = 0; p < kClients; ++p) {
    ASSERT_TRUE(fanout.Begin(serverPeers_[std::size_t(p)]));
    EXPECT_TRUE(fanout.Add(1, Tag('a', p)));
    EXPECT_TRUE(fanout.Add(2, Tag('b', p)));
    EXPECT_TRUE(fanout.Add(1, {}));  // an empty packet is still a packet
    fanout.End();
  }
  fanout.Flush();
  EXPECT_EQ(fanout.datagramsSent(), std::uint64_t(kClients));  // one datagram a peer
  EXPECT_EQ(server_->totalSentPackets - sentBefore, enet_uint32(kClients));
  Pump([&] { return ReceivedTotal() == 3 * kClients; });
  for (int p = 0; p < kClients; ++p) {
    // Peer p and client p may be different connections. The tags carry the server's index p, so a
    // packet that went to the wrong peer shows up as a wrong tag.
    const int c = ClientOf(p);
    ASSERT_GE(c, 0);
    const auto& got = received_[std::size_t(c)];
    ASSERT_EQ(got.size(), 3u) << "client " << c;
    EXPECT_EQ(got[0].channel, 1);
    EXPECT_EQ(got[0].data, Tag('a', p));
    EXPECT_EQ(got[1].channel, 2);
    EXPECT_EQ(got[1].data, Tag('b', p));
    EXPECT_TRUE(got[2].data.empty());
    for (const auto& r : got) EXPECT_TRUE(r.unsequenced);
  }
}

TEST_F(UnsequencedFanoutTest, TakesTurnsWithEnetsOwnUnsequencedSendsOnTheSamePeer) {
  // The receiver drops an unsequenced group it has seen: both senders must
  // count on the peer's one counter, over more than its window of 1024.
  UnsequencedFanout fanout(server_.get());
  ENetPeer* peer = serverPeers_[0];
  const int c = ClientOf(0);
  int expected = 0;
  // Each round uses 50 groups from the fanout and one from ENet, so 30 rounds take 1530 and pass
  // the 1024 window. The tags stay distinct: round 2, packet 7 is "f207".
  for (int round = 0; round < 30; ++round) {
    ASSERT_TRUE(fanout.Begin(peer));
    for (int i = 0; i < 50; ++i) ASSERT_TRUE(fanout.Add(0, Tag('f', round * 100 + i)));
    fanout.End();
    fanout.Flush();
    const Bytes own = Tag('e', round);
    ASSERT_EQ(enet_peer_send(peer, 0, enet_packet_create(own.data(), own.size(), ENET_PACKET_FLAG_UNSEQUENCED)), 0);
    // enet_peer_send only queues the packet; the flush puts it on the wire before the next round's
    // fanout writes.
    enet_host_flush(server_.get());
    expected += 51;
    // Draining each round keeps the burst in the socket buffers small. If a packet was dropped,
    // this wait runs out and the total checked after the loop falls short.
    Pump([&] { return int(received_[std::size_t(c)].size()) == expected; });
  }
  ASSERT_EQ(int(received_[std::size_t(c)].size()), expected);
  EXPECT_EQ(received_[std::size_t(c)].back().data, Text("e29"));
}

TEST_F(UnsequencedFanoutTest, SplitsAtThePeersMtuAndFlushesFullBatchesByItself) {
  UnsequencedFanout fanout(server_.get());
  // Four payloads are 1200 bytes of data; a fifth would make 1500, more than ENet's default MTU.
  const Bytes payload(300, 0x5a);
  // 40 packets of 300 bytes: four fit a datagram under the default MTU, so
  // ten datagrams a peer, 30 in all; then 100 one-packet datagrams go past
  // a batch without an explicit Flush in between.
  for (int p = 0; p < kClients; ++p) {
    ASSERT_TRUE(fanout.Begin(serverPeers_[std::size_t(p)]));
    for (int i = 0; i < 40; ++i) ASSERT_TRUE(fanout.Add(0, payload));
    fanout.End();
  }
  // There is no End here: Begin on the next peer has to close the datagram of the one before, and
  // the final Flush the last. Neighbouring turns go to different peers, so the 100 packets cannot
  // share datagrams.
  for (int i = 0; i < 100; ++i) {
    ASSERT_TRUE(fanout.Begin(serverPeers_[std::size_t(i % kClients)]));
    ASSERT_TRUE(fanout.Add(0, Text("x")));
  }
  fanout.Flush();
  EXPECT_EQ(fanout.datagramsSent(), 30u + 100u);
  EXPECT_EQ(fanout.datagramsDropped(), 0u);
  Pump([&] { return ReceivedTotal() == 40 * kClients + 100; });
  EXPECT_EQ(ReceivedTotal(), std::size_t(40 * kClients + 100));
  for (const auto& got : received_)
    for (const auto& r : got) ASSERT_TRUE(r.data == payload || r.data == Text("x"));
}

TEST_F(UnsequencedFanoutTest, AReusedPeerSlotIsReachedUnderItsNewSession) {
  // The first connection on a slot has session 0; a later one on the same
  // slot another, which the receiver checks in every datagram's header.
  ENetPeer* slot = serverPeers_[0];
  // Looked up while the old connection stands, since ClientOf matches by port and the replacement
  // host gets a socket of its own. The index stays good because the new host takes the same place
  // in clients_.
  const int c = ClientOf(0);
  // Tells the server at once that the client leaves. Destroying the host alone would send nothing,
  // and the server would hold the slot until a timeout.
  enet_peer_disconnect_now(&clients_[std::size_t(c)]->peers[0], 0);
  // The slot must be free before the new client connects. ENet gives a newcomer the first free
  // slot, and the other two clients still hold theirs, so it is this one again.
  Pump([&] { return slot->state == ENET_PEER_STATE_DISCONNECTED; });
  ASSERT_EQ(slot->state, ENET_PEER_STATE_DISCONNECTED);
  ENetAddress to{};
  ASSERT_EQ(enet_socket_get_address(server_->socket, &to), 0);
  enet_address_set_host_ip(&to, "127.0.0.1");
  clients_[std::size_t(c)].reset(enet_host_create(nullptr, 1, kChannels, 0, 0));
  ASSERT_NE(enet_host_connect(clients_[std::size_t(c)].get(), &to, kChannels, 0), nullptr);
  Pump([&] { return slot->state == ENET_PEER_STATE_CONNECTED; });
  ASSERT_EQ(slot->state, ENET_PEER_STATE_CONNECTED) << "the new client got another slot";
  ASSERT_NE(slot->outgoingSessionID, 0) << "no new session on the reused slot: nothing to test";

  UnsequencedFanout fanout(server_.get());
  ASSERT_TRUE(fanout.Begin(slot));
  ASSERT_TRUE(fanout.Add(0, Text("again")));
  // Flush without End must also send the datagram that is still open.
  fanout.Flush();
  Pump([&] { return !received_[std::size_t(c)].empty(); });
  ASSERT_EQ(received_[std::size_t(c)].size(), 1u);
  EXPECT_EQ(received_[std::size_t(c)][0].data, Text("again"));
}

TEST_F(UnsequencedFanoutTest, RefusesWhatEnetPeerSendWouldRefuse) {
  UnsequencedFanout fanout(server_.get());
  ENetPeer* peer = serverPeers_[0];
  ASSERT_TRUE(fanout.Begin(peer));
  // Channels count from 0, so with three of them the number 3 is the first that does not exist.
  EXPECT_FALSE(fanout.Add(kChannels, Text("no such channel")));
  EXPECT_FALSE(fanout.Add(0, Bytes(peer->mtu, 1)));  // no fragments: it must fit one datagram
  fanout.End();
  EXPECT_FALSE(fanout.Add(0, Text("no peer begun")));
  // Resets the server's side of the peer immediately, so Begin meets a peer that is no longer
  // connected.
  enet_peer_disconnect_now(peer, 0);
  EXPECT_FALSE(fanout.Begin(peer));
  fanout.Flush();
  // Refused packets must leave nothing behind: the datagram begun above stayed empty, and neither
  // End nor Flush may send it.
  EXPECT_EQ(fanout.datagramsSent(), 0u);
}

}  // namespace
