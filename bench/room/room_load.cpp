// ferrox-room-load — bounded loopback load for ferrox-room-server.
//   stream mode: N clients in rooms of K stream one view at HZ and send one
//                reliable remote call per second each; prints delivered
//                messages per second, reliable losses and latency percentiles.
//   echo mode:   each client keeps W reliable remote calls to itself in flight
//                (payload bytes each) and counts round trips per second.
//   plain-echo:  the same echo against a plain ENet echo peer
//                (--serve-plain-echo runs that peer), for comparison.
//   plain-relay: the stream mode's traffic (same clients, rooms, rate, phases
//                and reliable calls) through a plain ENet relay that forwards
//                each packet to the other peers of its room and does nothing
//                else (--serve-plain-relay runs it): what the load tool, ENet
//                and the kernel cost by themselves.
// With --account the room clients are signed-in players (a few accounts
// shared round the clients) connecting with their session tokens, for a room
// server run with --auth account.
#include <CLI/CLI.hpp>

#include "cli/command_line.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <csignal>
#include <memory>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "bench/room/bench_accounts.h"
#include "roomnet/enet_util.h"
#include "roomnet/room_client.h"

namespace {

using Clock = std::chrono::steady_clock;
// This value travels inside the payloads as the send time. Subtracting it on arrival works because
// sender and receiver are both in this process and read the same steady clock.
std::int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}
std::int64_t NowMs() { return NowNs() / 1000000; }

/// Latency histogram, 10 µs buckets up to 2 s.
struct Histogram {
  // 200000 buckets of 10 µs make 2 s. counts has one more bucket, at index kBuckets, for
  // everything slower.
  static constexpr int kBuckets = 200000;
  std::vector<std::uint64_t> counts = std::vector<std::uint64_t>(kBuckets + 1, 0);
  std::uint64_t total = 0;
  // Divides down to the bucket: 1234000 ns (1.234 ms) goes to bucket 123. A negative time is put
  // in bucket 0 and a 3 s one in the last bucket, so no sample is dropped.
  void Add(std::int64_t ns) {
    std::int64_t b = std::max<std::int64_t>(0, ns / 10000);
    counts[std::size_t(std::min<std::int64_t>(b, kBuckets))]++;
    ++total;
  }
  void Merge(const Histogram& o) {
    for (std::size_t i = 0; i < counts.size(); ++i) counts[i] += o.counts[i];
    total += o.total;
  }
  // Walks the buckets until more than p percent of the samples have been seen and returns that
  // bucket's lower edge. With 1000 samples, p50 stops at the bucket holding the 501st, and bucket
  // 123 reads as 1.23 ms. No samples give 0, and p = 100 falls through to 2000 ms.
  double PercentileMs(double p) const {
    if (!total) return 0;
    std::uint64_t want = std::uint64_t(p / 100.0 * double(total)), seen = 0;
    for (std::size_t i = 0; i < counts.size(); ++i) {
      seen += counts[i];
      if (seen > want) return double(i) * 0.01;
    }
    return double(kBuckets) * 0.01;
  }
};

// Filled in by main before any client thread starts, then read by all of them through a const
// reference without a lock.
struct Options {
  std::string server = "127.0.0.1:5055";
  int clients = 100;
  int roomSize = 10;
  int rate = 20;
  int seconds = 10;
  int threads = 0;
  std::string mode = "stream";
  int payload = 32;
  int window = 4;
  std::string appVersion = "1.46";
  std::vector<benchaccounts::Player> players;  ///< signed-in accounts; empty: made-up user ids
};

// Clients that have joined their room, or in the plain modes have an ENet connection. main starts
// measuring when it reaches the client count.
std::atomic<int> g_ready{0};
// main raises these in the order measure, stopSending, quit and never lowers them. g_measure
// therefore stays true while traffic drains, so late deliveries still count although nothing new
// is sent.
std::atomic<bool> g_measure{false}, g_stopSending{false}, g_quit{false};

// Stored before g_measure is set, so a thread that sees g_measure also sees this start time, even
// with the relaxed load in Record.
std::atomic<std::int64_t> g_measureStartNs{0};
// Written only before the client threads start, so it need not be atomic. The default is 10 ms.
std::int64_t g_slowNs = 10000000;            ///< --slow-ms
constexpr std::int64_t kSlotNs = 100000000;  ///< timeline slots of 100 ms by send time

// One per client thread, written by that thread alone and read by main after the join. main also
// uses one to hold the totals.
struct ThreadResult {
  Histogram latency;
  std::vector<std::uint32_t> slow, all;  ///< per timeline slot: deliveries slower than --slow-ms, all deliveries
  // Takes the send time, so a delivery is put in the slot in which it was sent, however late it
  // arrives. A message sent 1.25 s after the start belongs to slot 12.
  void Record(std::int64_t sentNs) {
    const std::int64_t now = NowNs();
    latency.Add(now - sentNs);
    const std::int64_t slot = (sentNs - g_measureStartNs.load(std::memory_order_relaxed)) / kSlotNs;
    // 6000 slots of 100 ms cover 600 s, the longest --seconds. Outside that range the sample is
    // left out of the timeline but is already in the histogram.
    if (slot < 0 || slot >= 6000) return;
    // Both vectors grow together. The merge in main relies on their equal length.
    if (all.size() <= std::size_t(slot)) all.resize(std::size_t(slot) + 1), slow.resize(std::size_t(slot) + 1);
    ++all[std::size_t(slot)];
    if (now - sentNs > g_slowNs) ++slow[std::size_t(slot)];
  }
  std::map<std::string, int> notReady;  ///< client state -> count, for clients never in a room
  std::uint64_t delivered = 0, reliableSent = 0, reliableGot = 0, roundTrips = 0, failed = 0;
};

// ---------------------------------------------------------------- room clients

class LoadClient : public roomnet::RoomListener {
 public:
  // index counts across all threads, not within one. It decides the user id, the room and the
  // moment of the first call.
  LoadClient(const Options& o, int index, std::shared_ptr<roomnet::ClientHost> host, ThreadResult& out)
      : m_opt(o), m_index(index), m_out(out) {
    roomnet::RoomClientSettings s;
    s.userId = "load-" + std::to_string(index);
    if (!o.players.empty()) {
      // Accounts wrap round: with 64 of them, client 64 gets account 0 again. main asks for at
      // least a room's worth, and a room's clients have consecutive indexes, so no account appears
      // twice in one room.
      const auto& p = o.players[std::size_t(index) % o.players.size()];
      s.userId = p.userId;
      s.auth = {roomnet::kSessionAuthType, p.token, {}};
    }
    s.nickname = s.userId;
    s.sendRate = o.rate;
    // Well inside the 60 s that main allows for setup, so a failed connect can be reported before
    // main gives up.
    s.connectTimeoutMs = 20000;
    m_client = std::make_unique<roomnet::RoomClient>(*this, s, std::move(host));
  }

  void Start() { m_client->Connect(m_opt.server, m_opt.appVersion); }
  // Stays true after the first join, even if the client later drops out.
  bool joined() const { return m_joined; }
  const char* state() const { return roomnet::ToString(m_client->clientState()); }

  // Called once per frame by RoomThread. Until the client is in its room it only services the
  // connection, after that it also sends what the mode asks for.
  void Service(std::int64_t nowMs) {
    m_client->Service(nowMs);
    if (!m_client->inRoom()) return;
    if (m_opt.mode == "stream") {
      // Once per client, and only now, because the view id is built from the actor number given on
      // joining. The view is registered before measuring starts, but OnSerializeWrite leaves it
      // empty until then.
      if (!m_streaming) {
        m_view = m_client->actorNumber() * roomnet::kMaxViewIds + 1;
        m_client->AddStreamedView(m_view);
        m_streaming = true;
      }
      // Calls spread over the second from the start, not all at once.
      if (g_measure && !g_stopSending && m_nextCall == 0) m_nextCall = nowMs + (m_index * 37) % 1000;
      // Client 30 makes its first call 30 * 37 % 1000 = 110 ms after it sees measuring start, then
      // one every 1000 ms.
      if (g_measure && !g_stopSending && nowMs >= m_nextCall) {
        // Steps from the planned time and not from nowMs, so late frames don't lower the rate of
        // one call a second.
        m_nextCall += 1000;
        m_client->RemoteCall(m_view, "tick", roomnet::TargetGroup::Others,
                             {roomnet::Value(std::int64_t(++m_seq)), roomnet::Value(NowNs())});
        // Counts expected deliveries, not calls: in a full room of 10 each call adds 9. The
        // reported loss is this sum minus reliableGot.
        m_out.reliableSent += std::uint64_t(m_peers);
      }
    } else if (g_measure && !g_stopSending) {
      while (m_inFlight < m_opt.window) SendEcho();
    }
  }

  // Counts the client as ready only on its first join. The peer count is set from the room's list,
  // less the client itself, and the enter and leave callbacks keep it current.
  void OnJoinedRoom() override {
    if (!m_joined) ++g_ready;
    m_joined = true;
    m_peers = std::max(0, int(m_client->room()->players.size()) - 1);
  }
  void OnPlayerEntered(const roomnet::RoomPlayer&) override { ++m_peers; }
  void OnPlayerLeft(const roomnet::RoomPlayer&) override { --m_peers; }
  // Clients fall into rooms by index: with rooms of 10, client 37 goes to load-room-3. Whichever
  // client comes first creates the room. As the index runs across threads, a room's players may
  // sit in different threads.
  void OnConnectedToMaster() override {
    if (!m_client->inRoom()) {
      roomnet::RoomOptions o;
      // --room-size is limited to 255, so the cast loses nothing.
      o.maxPlayers = std::uint8_t(m_opt.roomSize);
      m_client->JoinOrCreateRoom("load-room-" + std::to_string(m_index / m_opt.roomSize), o);
    }
  }
  // Any failure counted here or in OnJoinRoomFailed makes the program exit with 1.
  void OnFailedToConnect(roomnet::DisconnectCause c) override {
    ++m_out.failed;
    std::fprintf(stderr, "client %d failed to connect: %s\n", m_index, roomnet::ToString(c));
  }
  void OnJoinRoomFailed(roomnet::ErrorCode, const std::string& m) override {
    ++m_out.failed;
    std::fprintf(stderr, "client %d could not join: %s\n", m_index, m.c_str());
  }

  // The send time must stay the first value, since OnSerializeRead takes its latency from there.
  // The position and rotation only give the frame a realistic size.
  void OnSerializeWrite(int, roomnet::StreamBuffer& b) override {
    if (!g_measure || g_stopSending) return;
    b.Send(roomnet::Value(NowNs()));
    b.Send(roomnet::Value(roomnet::Vec3{float(m_index), 1.5f, 2.5f}));
    b.Send(roomnet::Value(roomnet::Quat{0, 0.7071f, 0, 0.7071f}));
  }
  // Reads only the leading time stamp and ignores the other values. An empty write, or a first
  // value that isn't a 64-bit integer, isn't counted.
  void OnSerializeRead(int, roomnet::StreamBuffer& b, const roomnet::MessageInfo&) override {
    const roomnet::Value first = b.Receive();
    const auto* t = first.Get<std::int64_t>();
    if (!t || !g_measure) return;
    m_out.Record(*t);
    ++m_out.delivered;
  }
  // Ticks are counted without looking at g_measure: they are sent only while measuring, and each
  // one that arrives during the drain must still be matched against reliableSent.
  void OnRemoteCall(const std::string& method, const roomnet::ValueList& args,
                    const roomnet::MessageInfo& info) override {
    if (method == "tick" && args.size() == 2) {
      ++m_out.reliableGot;
      ++m_out.delivered;
      if (auto* t = args[1].Get<std::int64_t>()) m_out.Record(*t);
      (void)info;
    } else if (method == "echo" && !args.empty()) {
      // Frees the window place before looking at the payload, so an echo that isn't measured still
      // makes room for the next one.
      --m_inFlight;
      const auto* bytes = args[0].Get<roomnet::Bytes>();
      if (bytes && bytes->size() >= 8) {
        std::int64_t t;
        std::memcpy(&t, bytes->data(), 8);
        // Echoes that return after sending has stopped are left out, because the rate is worked
        // out over the sending time alone.
        if (g_measure && !g_stopSending) {
          m_out.Record(t);
          ++m_out.roundTrips;
        }
      }
    }
  }

 private:
  // Sends a call addressed to the client's own actor number, so it goes through the server and
  // comes back to OnRemoteCall. The first 8 bytes hold the send time, which is why the payload is
  // never smaller than that.
  void SendEcho() {
    roomnet::Bytes payload(std::size_t(std::max(8, m_opt.payload)));
    const std::int64_t t = NowNs();
    std::memcpy(payload.data(), &t, 8);
    // m_view is set only in stream mode, so echo calls go out on view 1.
    if (m_client->RemoteCallTo(m_view ? m_view : 1, "echo", m_client->actorNumber(),
                               {roomnet::Value(std::move(payload))}))
      ++m_inFlight;
    else
      m_inFlight = m_opt.window;  // not in a state to send; try again next frame
  }

  // Refers to main's Options, which must outlive the client threads.
  const Options& m_opt;
  int m_index;
  ThreadResult& m_out;
  std::unique_ptr<roomnet::RoomClient> m_client;
  bool m_streaming = false;
  bool m_joined = false;
  int m_view = 0;
  int m_peers = 0;
  std::int64_t m_seq = 0, m_nextCall = 0;
  int m_inFlight = 0;
};

// Runs clients first to first + count - 1 on one shared host, frame by frame until g_quit. All
// callbacks and counts of these clients stay on this thread, so LoadClient needs no locks.
void RoomThread(const Options& o, int first, int count, ThreadResult& out) {
  auto host = std::make_shared<roomnet::ClientHost>(std::size_t(count));
  std::vector<std::unique_ptr<LoadClient>> clients;
  for (int i = 0; i < count; ++i) clients.push_back(std::make_unique<LoadClient>(o, first + i, host, out));
  // Up to 20 more clients start per frame, so 500 clients are all started after 25 frames.
  int started = 0;
  while (!g_quit) {
    // Connect in small waves so the server's handshake queue stays short.
    for (int n = 0; n < 20 && started < count; ++n) clients[std::size_t(started++)]->Start();
    const auto frameStart = Clock::now();
    host->Service(1);
    // One time for the whole frame, so all clients judge their send times by the same clock
    // reading.
    const std::int64_t now = NowMs();
    for (auto& c : clients) c->Service(now);
    // Flushes once, after every client has had its turn.
    host->Flush();
    // Frames of at least 1 ms: a busy loop over hundreds of clients would
    // spend more on bookkeeping than on traffic.
    const auto spent = Clock::now() - frameStart;
    if (spent < std::chrono::milliseconds(1)) std::this_thread::sleep_for(std::chrono::milliseconds(1) - spent);
  }
  // Tallies by state the clients that never joined. main prints this when setup times out, to show
  // where they got stuck.
  for (auto& c : clients)
    if (!c->joined()) out.notReady[c->state()]++;
}

// ---------------------------------------------------------------- plain ENet echo

/// Opens a listening host on HOST:PORT and prints its real port as the room server does.
roomnet::EnetHostPtr ListenPlain(const std::string& listen) {
  std::string h;
  std::uint16_t port = 0;
  ENetAddress addr{};
  // A bad address ends the program with 2, a failed listen below with 1.
  if (!roomnet::SplitHostPort(listen, h, port) || !roomnet::ResolveAddress(h, port, addr)) {
    std::fprintf(stderr, "bad --listen '%s'\n", listen.c_str());
    std::exit(2);
  }
  // Room for 4000 peers, the most that --clients allows, with two channels: the relay uses 0 for
  // calls and 1 for streams. The zeros mean no bandwidth limit.
  roomnet::EnetHostPtr host(enet_host_create(&addr, 4000, 2, 0, 0));
  if (!host) {
    std::fprintf(stderr, "cannot listen on %s\n", listen.c_str());
    std::exit(1);
  }
  roomnet::EnlargeSocketBuffers(host.get());
  ENetAddress bound{};
  // With port 0 the system picks the port, so it has to be asked from the socket.
  enet_socket_get_address(host->socket, &bound);
  std::printf("listening on %s:%u\n", h.c_str(), unsigned(bound.port));
  // Standard output is buffered when it goes to a pipe. Without the flush, a script waiting for
  // this line would not see it while the server runs.
  std::fflush(stdout);
  return host;
}

// Sends each packet back unchanged on channel 0 until a signal sets g_quit. Each wait lasts at
// most 1 ms, so the flag is noticed quickly.
void PlainEchoServer(const std::string& listen) {
  roomnet::EnetHostPtr host = ListenPlain(listen);
  ENetEvent ev;
  while (!g_quit) {
    int r = enet_host_service(host.get(), &ev, 1);
    while (r > 0) {
      if (ev.type == ENET_EVENT_TYPE_RECEIVE) {
        // ENet copies the data into the new packet, so the received one can be destroyed right
        // after.
        ENetPacket* back = enet_packet_create(ev.packet->data, ev.packet->dataLength, ENET_PACKET_FLAG_RELIABLE);
        roomnet::SendPacket(ev.peer, 0, back);
        enet_packet_destroy(ev.packet);
      }
      // Takes events ENet has already queued before going back to the socket. The inner loop ends
      // when neither has anything left.
      r = enet_host_check_events(host.get(), &ev);
      if (r <= 0) r = enet_host_service(host.get(), &ev, 0);
    }
    // Sends the echoes now and not at the next service call, which would add to the measured
    // latency.
    enet_host_flush(host.get());
  }
}

ENetAddress ServerAddress(const Options& o) {
  std::string h;
  std::uint16_t port = 0;
  ENetAddress addr{};
  roomnet::SplitHostPort(o.server, h, port);
  roomnet::ResolveAddress(h, port, addr);
  return addr;
}

/// One client socket for `count` plain peers.
roomnet::EnetHostPtr ClientHostFor(int count) {
  // A null address makes a host that only connects out.
  roomnet::EnetHostPtr host(enet_host_create(nullptr, std::size_t(count), 2, 0, 0));
  roomnet::EnlargeSocketBuffers(host.get());
  return host;
}

// Does with bare ENet peers what SendEcho and OnRemoteCall do for room clients: each peer keeps
// o.window packets in flight, and each echo that returns makes place for a new one.
void PlainEchoThread(const Options& o, int count, ThreadResult& out) {
  ENetAddress addr = ServerAddress(o);
  roomnet::EnetHostPtr host = ClientHostFor(count);
  std::vector<ENetPeer*> peers;
  std::vector<int> inFlight(std::size_t(count), 0);
  for (int i = 0; i < count; ++i) {
    peers.push_back(enet_host_connect(host.get(), &addr, 2, 0));
    // Stores the index itself in the pointer, not an address, so an event leads straight to the
    // peer's entries in up and inFlight.
    peers.back()->data = reinterpret_cast<void*>(std::intptr_t(i));
  }
  std::vector<bool> up(std::size_t(count), false);
  auto send = [&](int i) {
    std::vector<std::uint8_t> payload(std::size_t(std::max(8, o.payload)));
    const std::int64_t t = NowNs();
    std::memcpy(payload.data(), &t, 8);
    roomnet::SendPacket(peers[std::size_t(i)], 0,
                        enet_packet_create(payload.data(), payload.size(), ENET_PACKET_FLAG_RELIABLE));
    ++inFlight[std::size_t(i)];
  };
  ENetEvent ev;
  while (!g_quit) {
    int r = enet_host_service(host.get(), &ev, 1);
    while (r > 0) {
      const int i = int(reinterpret_cast<std::intptr_t>(ev.peer->data));
      // Nothing is sent to a peer before this event, since the send loop below checks up.
      if (ev.type == ENET_EVENT_TYPE_CONNECT) {
        up[std::size_t(i)] = true;
        ++g_ready;
      } else if (ev.type == ENET_EVENT_TYPE_RECEIVE) {
        --inFlight[std::size_t(i)];
        std::int64_t t;
        std::memcpy(&t, ev.packet->data, 8);
        if (g_measure && !g_stopSending) {
          out.Record(t);
          ++out.roundTrips;
        }
        enet_packet_destroy(ev.packet);
      }
      r = enet_host_check_events(host.get(), &ev);
      if (r <= 0) r = enet_host_service(host.get(), &ev, 0);
    }
    // Tops up the windows after all waiting events are handled. With a window of 4, a peer sends 4
    // packets at first and then one for each echo received.
    if (g_measure && !g_stopSending)
      for (int i = 0; i < count; ++i)
        while (up[std::size_t(i)] && inFlight[std::size_t(i)] < o.window) send(i);
    enet_host_flush(host.get());
  }
  // Tells the server at once without waiting for an answer, as no one services this host any more.
  for (auto* p : peers) enet_peer_disconnect_now(p, 0);
}

// ---------------------------------------------------------------- plain ENet relay

void PlainRelayServer(const std::string& listen) {
  roomnet::EnetHostPtr host = ListenPlain(listen);
  // room (the connect data) -> its peers
  std::unordered_map<enet_uint32, std::vector<ENetPeer*>> rooms;
  // Holds copies of the events. The packets they point to stay alive until the forwarding loop
  // takes them over.
  std::vector<ENetEvent> batch;
  ENetEvent ev;
  while (!g_quit) {
    // Read the frame's traffic first, then forward it, as the room server does.
    batch.clear();
    // Only the first pass waits, for up to 1 ms. Reading goes on while a pass brings in 256 or
    // more packets, and the limit of 64 passes makes sure forwarding gets its turn under steady
    // load.
    for (int pass = 0; pass < 64; ++pass) {
      // The counter is unsigned, so the difference stays right even when it wraps.
      const enet_uint32 before = host->totalReceivedPackets;
      int r = enet_host_service(host.get(), &ev, pass == 0 ? 1 : 0);
      while (r > 0) {
        batch.push_back(ev);
        r = enet_host_check_events(host.get(), &ev);
      }
      if (host->totalReceivedPackets - before < 256) break;
    }
    // Works in arrival order, so a peer is entered in its room before its first packet is
    // forwarded.
    for (ENetEvent& e : batch) {
      if (e.type == ENET_EVENT_TYPE_CONNECT) {
        // Stores the room plus 1, because null has to mean "in no room": room 0 is kept as 1, and
        // the lookups below subtract 1 again.
        e.peer->data = reinterpret_cast<void*>(std::uintptr_t(e.data) + 1);
        rooms[e.data].push_back(e.peer);
      } else if (e.type == ENET_EVENT_TYPE_DISCONNECT && e.peer->data) {
        auto& members = rooms[enet_uint32(reinterpret_cast<std::uintptr_t>(e.peer->data) - 1)];
        std::erase(members, e.peer);
        e.peer->data = nullptr;
      } else if (e.type == ENET_EVENT_TYPE_RECEIVE) {
        roomnet::EnetPacketPtr packet(e.packet);
        // A packet from a peer without a room is dropped, and the owner above still releases it.
        if (!e.peer->data) continue;
        // Sends the same packet object to all the others without copying it, on the channel it
        // came in on. ENet marks received reliable packets as reliable, so calls stay reliable and
        // streams stay unreliable.
        for (ENetPeer* other : rooms[enet_uint32(reinterpret_cast<std::uintptr_t>(e.peer->data) - 1)])
          if (other != e.peer) enet_peer_send(other, e.channelID, packet.get());
      }
    }
    enet_host_flush(host.get());
  }
}

/// Stream-mode traffic over plain ENet: each client writes a stream packet at
/// the rate on its room's phase and one reliable call a second to its room.
void PlainRelayThread(const Options& o, int first, int count, ThreadResult& out) {
  ENetAddress addr = ServerAddress(o);
  roomnet::EnetHostPtr host = ClientHostFor(count);
  struct Peer {
    ENetPeer* peer = nullptr;
    bool up = false;
    int room = 0;
    std::int64_t nextStream = 0, nextCall = 0;
  };
  std::vector<Peer> peers{std::size_t(count)};
  // In whole milliseconds: 20 Hz gives 50, while 120 Hz gives 8, which is really 125 writes a
  // second.
  const std::int64_t interval = std::max(1, 1000 / o.rate);
  for (int i = 0; i < count; ++i) {
    Peer& p = peers[std::size_t(i)];
    p.room = (first + i) / o.roomSize;
    // The room number travels as the connect data, from which the relay builds its rooms.
    p.peer = enet_host_connect(host.get(), &addr, 2, enet_uint32(p.room));
    p.peer->data = reinterpret_cast<void*>(std::intptr_t(i));
  }
  // The room client's stream write is about this size (a view id and three values).
  constexpr std::size_t kStreamBytes = 64;
  // Streams are 64 bytes, unreliable, on channel 1. Calls are 24 bytes, reliable, on channel 0.
  // The receiving side tells them apart by channel.
  auto send = [&](Peer& p, bool reliable) {
    std::array<std::uint8_t, kStreamBytes> payload{};
    const std::int64_t t = NowNs();
    std::memcpy(payload.data(), &t, 8);
    roomnet::SendPacket(
        p.peer, reliable ? 0 : 1,
        enet_packet_create(payload.data(), reliable ? 24 : payload.size(), reliable ? ENET_PACKET_FLAG_RELIABLE : 0));
  };
  ENetEvent ev;
  while (!g_quit) {
    const auto frameStart = Clock::now();
    for (int pass = 0; pass < 64; ++pass) {
      const enet_uint32 before = host->totalReceivedPackets;
      int r = enet_host_service(host.get(), &ev, pass == 0 ? 1 : 0);
      while (r > 0) {
        const int i = int(reinterpret_cast<std::intptr_t>(ev.peer->data));
        if (ev.type == ENET_EVENT_TYPE_CONNECT) {
          peers[std::size_t(i)].up = true;
          ++g_ready;
        } else if (ev.type == ENET_EVENT_TYPE_RECEIVE) {
          std::int64_t t;
          std::memcpy(&t, ev.packet->data, 8);
          // Without a check of g_stopSending, so packets that land during the drain are still
          // counted and don't show up as lost.
          if (g_measure) {
            out.Record(t);
            ++out.delivered;
            if (ev.channelID == 0) ++out.reliableGot;
          }
          enet_packet_destroy(ev.packet);
        }
        r = enet_host_check_events(host.get(), &ev);
      }
      if (host->totalReceivedPackets - before < 256) break;
    }
    const std::int64_t now = NowMs();
    if (g_measure && !g_stopSending) {
      for (int i = 0; i < count; ++i) {
        Peer& p = peers[std::size_t(i)];
        if (!p.up) continue;
        // The room's players write together on its phase, rooms take turns
        // (as the room server phases them); calls spread over the second.
        const std::int64_t phase = (std::int64_t(p.room + 1) * 29) % interval;
        // The first moment after now that lies on the room's phase. At 50 ms, room 0 has phase 29,
        // so now = 1000 gives (971 / 50 + 1) * 50 + 29 = 1029. Room 1 has phase 8 and gets 1008.
        const std::int64_t nextSlot = ((now - phase) / interval + 1) * interval + phase;
        // Zero means not planned yet, so the first write waits for the room's next slot.
        if (p.nextStream == 0) p.nextStream = nextSlot;
        if (p.nextCall == 0) p.nextCall = now + ((first + i) * 37) % 1000;
        if (now >= p.nextStream) {
          send(p, false);
          // Planned from the current time, so slots missed in a slow frame are skipped and not
          // sent in a burst. Calls below do catch up.
          p.nextStream = nextSlot;
        }
        if (now >= p.nextCall) {
          p.nextCall += 1000;
          send(p, true);
          // Based on the room size and not on a live peer count, so the loss figure presumes full
          // rooms: --clients should be a multiple of --room-size.
          out.reliableSent += std::uint64_t(o.roomSize - 1);
        }
      }
    }
    enet_host_flush(host.get());
    const auto spent = Clock::now() - frameStart;
    if (spent < std::chrono::milliseconds(1)) std::this_thread::sleep_for(std::chrono::milliseconds(1) - spent);
  }
  for (auto& p : peers) enet_peer_disconnect_now(p.peer, 0);
}

// Only sets a flag, as little else is allowed in a signal handler. The loops leave on their next
// check.
void OnSignal(int) { g_quit = true; }

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"ferrox-room-load: bounded loopback load for ferrox-room-server"};
  Options o;
  std::string serveEcho;
  app.add_option("--server", o.server, "room server (or plain echo peer) HOST:PORT")->capture_default_str();
  app.add_option("--clients", o.clients, "clients to run")->check(CLI::Range(1, 4000))->capture_default_str();
  app.add_option("--room-size", o.roomSize, "players per room")->check(CLI::Range(1, 255))->capture_default_str();
  app.add_option("--rate", o.rate, "stream writes per second per client")
      ->check(CLI::Range(1, 120))
      ->capture_default_str();
  app.add_option("--seconds", o.seconds, "measured seconds")->check(CLI::Range(1, 600))->capture_default_str();
  app.add_option("--threads", o.threads, "client threads (0: one per 500 clients, at most 8)")->capture_default_str();
  app.add_option("--mode", o.mode, "stream, echo, plain-echo or plain-relay")
      ->check(CLI::IsMember({"stream", "echo", "plain-echo", "plain-relay"}))
      ->capture_default_str();
  app.add_option("--payload", o.payload, "echo payload bytes")->check(CLI::Range(8, 4096))->capture_default_str();
  app.add_option("--window", o.window, "echo calls in flight per client")
      ->check(CLI::Range(1, 256))
      ->capture_default_str();
  app.add_option("--app-version", o.appVersion, "app version to connect with")->capture_default_str();
  int slowMs = 0;
  app.add_option("--timeline-slow-ms", slowMs,
                 "also print, per 100 ms of send time, the share of deliveries slower than this (0: off)");
  app.add_option("--serve-plain-echo", serveEcho, "run a plain ENet echo peer on HOST:PORT instead (until SIGTERM)");
  std::string serveRelay;
  app.add_option("--serve-plain-relay", serveRelay,
                 "run a plain ENet relay on HOST:PORT instead (until SIGTERM): each packet to the rest of its room");
  std::string account;
  int players = 64;
  app.add_option("--account", account,
                 "account server HOST:PORT: the room clients sign in as --players accounts (shared round the "
                 "clients) and connect with their session tokens");
  app.add_option("--players", players, "accounts to sign in (with --account; at least the room size)")
      ->check(CLI::Range(1, 10000))
      ->capture_default_str();
  if (auto rc = ferrox::cli::Parse(app, argc, argv)) return *rc;
  if (!account.empty()) {
    std::string error;
    // Raises the account count to the room size if needed, so the players of one room can all be
    // different accounts.
    o.players = benchaccounts::SignIn(account, std::max(players, o.roomSize), error);
    if (o.players.empty()) {
      std::fprintf(stderr, "ferrox-room-load: %s\n", error.c_str());
      return 1;
    }
  }
  if (slowMs > 0) g_slowNs = std::int64_t(slowMs) * 1000000;
  // Must come before any ENet host is created, in the serving modes too.
  roomnet::EnsureEnetInitialized();
  std::signal(SIGTERM, OnSignal);
  std::signal(SIGINT, OnSignal);
  if (!serveEcho.empty()) {
    PlainEchoServer(serveEcho);
    return 0;
  }
  if (!serveRelay.empty()) {
    PlainRelayServer(serveRelay);
    return 0;
  }
  const bool streamLike = o.mode == "stream" || o.mode == "plain-relay";
  if (streamLike && o.clients % o.roomSize != 0)
    std::fprintf(stderr, "note: %d clients do not fill rooms of %d evenly\n", o.clients, o.roomSize);
  // One thread per 500 clients, rounded up: 1200 clients get 3 threads, and no more than 8 are
  // chosen this way.
  const int threads = o.threads > 0 ? o.threads : std::clamp((o.clients + 499) / 500, 1, 8);
  // Sized once here, because the threads keep references to their elements.
  std::vector<ThreadResult> results(static_cast<std::size_t>(threads));
  std::vector<std::thread> pool;
  const int per = (o.clients + threads - 1) / threads;
  for (int t = 0; t < threads; ++t) {
    const int first = t * per, count = std::min(per, o.clients - first);
    // Rounding up can use up the clients early: 10 clients on 8 threads give 2 each, so only 5
    // threads start.
    if (count <= 0) break;
    if (o.mode == "plain-echo")
      pool.emplace_back(PlainEchoThread, std::cref(o), count, std::ref(results[std::size_t(t)]));
    else if (o.mode == "plain-relay")
      pool.emplace_back(PlainRelayThread, std::cref(o), first, count, std::ref(results[std::size_t(t)]));
    else
      pool.emplace_back(RoomThread, std::cref(o), first, count, std::ref(results[std::size_t(t)]));
  }
  const std::int64_t setupDeadline = NowMs() + 60000;
  while (g_ready < o.clients && NowMs() < setupDeadline && !g_quit)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // Also reached when a signal stops the wait early. The threads are joined before their notReady
  // maps are read.
  if (g_ready < o.clients) {
    std::fprintf(stderr, "only %d of %d clients got ready in 60 s\n", g_ready.load(), o.clients);
    g_quit = true;
    for (auto& th : pool) th.join();
    for (auto& r : results)
      for (auto& [state, n] : r.notReady) std::fprintf(stderr, "  %d not in a room, state %s\n", n, state.c_str());
    return 1;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // every room sees all its players
  const std::int64_t start = NowNs();
  g_measureStartNs = start;
  g_measure = true;
  std::this_thread::sleep_for(std::chrono::seconds(o.seconds));
  g_stopSending = true;
  // Measured rather than taken from --seconds, so a sleep that runs over doesn't raise the rates.
  const double elapsed = double(NowNs() - start) / 1e9;
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // drain reliable traffic in flight
  g_quit = true;
  for (auto& th : pool) th.join();

  ThreadResult all;
  for (auto& r : results) {
    // Threads may have timelines of different lengths, so the totals first grow to the longest.
    if (all.all.size() < r.all.size()) all.all.resize(r.all.size()), all.slow.resize(r.all.size());
    for (std::size_t i = 0; i < r.all.size(); ++i) all.all[i] += r.all[i], all.slow[i] += r.slow[i];
    all.latency.Merge(r.latency);
    all.delivered += r.delivered;
    all.reliableSent += r.reliableSent;
    all.reliableGot += r.reliableGot;
    all.roundTrips += r.roundTrips;
    all.failed += r.failed;
  }
  std::printf("mode %s: %d clients, rooms of %d, %d Hz, %d s measured, %d client threads\n", o.mode.c_str(), o.clients,
              o.roomSize, o.rate, o.seconds, threads);
  if (streamLike) {
    std::printf("delivered %.0f messages/s (streams and calls)\n", double(all.delivered) / elapsed);
    // The loss is taken as a signed number, so more deliveries than expected print as a negative
    // count and not as a huge one.
    std::printf("reliable calls: %" PRIu64 " expected deliveries, %" PRIu64 " delivered, %" PRId64 " lost\n",
                all.reliableSent, all.reliableGot, std::int64_t(all.reliableSent) - std::int64_t(all.reliableGot));
  } else {
    std::printf("round trips: %.0f /s (payload %d bytes, window %d)\n", double(all.roundTrips) / elapsed, o.payload,
                o.window);
  }
  std::printf("latency ms: p50 %.2f  p90 %.2f  p99 %.2f  p99.9 %.2f  (%" PRIu64 " samples)\n",
              all.latency.PercentileMs(50), all.latency.PercentileMs(90), all.latency.PercentileMs(99),
              all.latency.PercentileMs(99.9), all.latency.total);
  if (slowMs > 0) {
    std::printf("timeline: 100 ms slots (by send time) with deliveries slower than %d ms\n", slowMs);
    // Prints only slots in which over 1% of deliveries were slow: 3 of 200 gives 300 > 200 and
    // prints 1.5%. An empty slot fails the test, so the division never sees zero.
    for (std::size_t i = 0; i < all.all.size(); ++i)
      if (all.slow[i] * 100 > all.all[i])
        std::printf("  t=%5.1f s  %5.1f%% of %u\n", double(i) / 10.0, 100.0 * all.slow[i] / all.all[i], all.all[i]);
  }
  return all.failed ? 1 : 0;
}
