// ferrox-room-load — bounded loopback load for ferrox-room-server.
//   stream mode: N clients in rooms of K stream one view at HZ and send one
//                reliable remote call per second each; prints delivered
//                messages per second, reliable losses and latency percentiles.
//   echo mode:   each client keeps W reliable remote calls to itself in flight
//                (payload bytes each) and counts round trips per second.
//   plain-echo:  the same echo against a plain ENet echo peer
//                (--serve-plain-echo runs that peer), for comparison.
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
#include <vector>

#include "roomnet/enet_util.h"
#include "roomnet/room_client.h"

namespace {

using Clock = std::chrono::steady_clock;
std::int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}
std::int64_t NowMs() { return NowNs() / 1000000; }

/// Latency histogram, 10 µs buckets up to 2 s.
struct Histogram {
  static constexpr int kBuckets = 200000;
  std::vector<std::uint64_t> counts = std::vector<std::uint64_t>(kBuckets + 1, 0);
  std::uint64_t total = 0;
  void Add(std::int64_t ns) {
    std::int64_t b = std::max<std::int64_t>(0, ns / 10000);
    counts[std::size_t(std::min<std::int64_t>(b, kBuckets))]++;
    ++total;
  }
  void Merge(const Histogram& o) {
    for (std::size_t i = 0; i < counts.size(); ++i) counts[i] += o.counts[i];
    total += o.total;
  }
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
};

std::atomic<int> g_ready{0};
std::atomic<bool> g_measure{false}, g_stopSending{false}, g_quit{false};

struct ThreadResult {
  Histogram latency;
  std::map<std::string, int> notReady;  ///< client state -> count, for clients never in a room
  std::uint64_t delivered = 0, reliableSent = 0, reliableGot = 0, roundTrips = 0, failed = 0;
};

// ---------------------------------------------------------------- room clients

class LoadClient : public roomnet::RoomListener {
 public:
  LoadClient(const Options& o, int index, std::shared_ptr<roomnet::ClientHost> host, ThreadResult& out)
      : m_opt(o), m_index(index), m_out(out) {
    roomnet::RoomClientSettings s;
    s.userId = "load-" + std::to_string(index);
    s.nickname = s.userId;
    s.sendRate = o.rate;
    s.connectTimeoutMs = 20000;
    m_client = std::make_unique<roomnet::RoomClient>(*this, s, std::move(host));
  }

  void Start() { m_client->Connect(m_opt.server, m_opt.appVersion); }
  bool joined() const { return m_joined; }
  const char* state() const { return roomnet::ToString(m_client->clientState()); }

  void Service(std::int64_t nowMs) {
    m_client->Service(nowMs);
    if (!m_client->inRoom()) return;
    if (m_opt.mode == "stream") {
      if (!m_streaming) {
        m_view = m_client->actorNumber() * roomnet::kMaxViewIds + 1;
        m_client->AddStreamedView(m_view);
        m_streaming = true;
      }
      if (g_measure && !g_stopSending && nowMs >= m_nextCall) {
        m_nextCall = (m_nextCall == 0 ? nowMs + (m_index * 37) % 1000 : m_nextCall + 1000);
        m_client->RemoteCall(m_view, "tick", roomnet::TargetGroup::Others,
                             {roomnet::Value(std::int64_t(++m_seq)), roomnet::Value(NowNs())});
        m_out.reliableSent += std::uint64_t(m_peers);
      }
    } else if (g_measure && !g_stopSending) {
      while (m_inFlight < m_opt.window) SendEcho();
    }
  }

  void OnJoinedRoom() override {
    if (!m_joined) ++g_ready;
    m_joined = true;
    m_peers = std::max(0, int(m_client->room()->players.size()) - 1);
  }
  void OnPlayerEntered(const roomnet::RoomPlayer&) override { ++m_peers; }
  void OnPlayerLeft(const roomnet::RoomPlayer&) override { --m_peers; }
  void OnConnectedToMaster() override {
    if (!m_client->inRoom()) {
      roomnet::RoomOptions o;
      o.maxPlayers = std::uint8_t(m_opt.roomSize);
      m_client->JoinOrCreateRoom("load-room-" + std::to_string(m_index / m_opt.roomSize), o);
    }
  }
  void OnFailedToConnect(roomnet::DisconnectCause c) override {
    ++m_out.failed;
    std::fprintf(stderr, "client %d failed to connect: %s\n", m_index, roomnet::ToString(c));
  }
  void OnJoinRoomFailed(roomnet::ErrorCode, const std::string& m) override {
    ++m_out.failed;
    std::fprintf(stderr, "client %d could not join: %s\n", m_index, m.c_str());
  }

  void OnSerializeWrite(int, roomnet::StreamBuffer& b) override {
    if (!g_measure || g_stopSending) return;
    b.Send(roomnet::Value(NowNs()));
    b.Send(roomnet::Value(roomnet::Vec3{float(m_index), 1.5f, 2.5f}));
    b.Send(roomnet::Value(roomnet::Quat{0, 0.7071f, 0, 0.7071f}));
  }
  void OnSerializeRead(int, roomnet::StreamBuffer& b, const roomnet::MessageInfo&) override {
    const roomnet::Value first = b.Receive();
    const auto* t = first.Get<std::int64_t>();
    if (!t || !g_measure) return;
    m_out.latency.Add(NowNs() - *t);
    ++m_out.delivered;
  }
  void OnRemoteCall(const std::string& method, const roomnet::ValueList& args,
                    const roomnet::MessageInfo& info) override {
    if (method == "tick" && args.size() == 2) {
      ++m_out.reliableGot;
      ++m_out.delivered;
      if (auto* t = args[1].Get<std::int64_t>()) m_out.latency.Add(NowNs() - *t);
      (void)info;
    } else if (method == "echo" && !args.empty()) {
      --m_inFlight;
      const auto* bytes = args[0].Get<roomnet::Bytes>();
      if (bytes && bytes->size() >= 8) {
        std::int64_t t;
        std::memcpy(&t, bytes->data(), 8);
        if (g_measure && !g_stopSending) {
          m_out.latency.Add(NowNs() - t);
          ++m_out.roundTrips;
        }
      }
    }
  }

 private:
  void SendEcho() {
    roomnet::Bytes payload(std::size_t(std::max(8, m_opt.payload)));
    const std::int64_t t = NowNs();
    std::memcpy(payload.data(), &t, 8);
    if (m_client->RemoteCallTo(m_view ? m_view : 1, "echo", m_client->actorNumber(),
                               {roomnet::Value(std::move(payload))}))
      ++m_inFlight;
    else
      m_inFlight = m_opt.window;  // not in a state to send; try again next frame
  }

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

void RoomThread(const Options& o, int first, int count, ThreadResult& out) {
  auto host = std::make_shared<roomnet::ClientHost>(std::size_t(count));
  std::vector<std::unique_ptr<LoadClient>> clients;
  for (int i = 0; i < count; ++i) clients.push_back(std::make_unique<LoadClient>(o, first + i, host, out));
  int started = 0;
  while (!g_quit) {
    // Connect in small waves so the server's handshake queue stays short.
    for (int n = 0; n < 20 && started < count; ++n) clients[std::size_t(started++)]->Start();
    const auto frameStart = Clock::now();
    host->Service(1);
    const std::int64_t now = NowMs();
    for (auto& c : clients) c->Service(now);
    host->Flush();
    // Frames of at least 1 ms: a busy loop over hundreds of clients would
    // spend more on bookkeeping than on traffic.
    const auto spent = Clock::now() - frameStart;
    if (spent < std::chrono::milliseconds(1)) std::this_thread::sleep_for(std::chrono::milliseconds(1) - spent);
  }
  for (auto& c : clients)
    if (!c->joined()) out.notReady[c->state()]++;
}

// ---------------------------------------------------------------- plain ENet echo

void PlainEchoServer(const std::string& listen) {
  std::string h;
  std::uint16_t port = 0;
  ENetAddress addr{};
  if (!roomnet::SplitHostPort(listen, h, port) || !roomnet::ResolveAddress(h, port, addr)) {
    std::fprintf(stderr, "bad --listen '%s'\n", listen.c_str());
    std::exit(2);
  }
  roomnet::EnetHostPtr host(enet_host_create(&addr, 4000, 2, 0, 0));
  if (!host) {
    std::fprintf(stderr, "cannot listen on %s\n", listen.c_str());
    std::exit(1);
  }
  roomnet::EnlargeSocketBuffers(host.get());
  ENetAddress bound{};
  enet_socket_get_address(host->socket, &bound);
  std::printf("listening on %s:%u\n", h.c_str(), unsigned(bound.port));
  std::fflush(stdout);
  ENetEvent ev;
  while (!g_quit) {
    int r = enet_host_service(host.get(), &ev, 1);
    while (r > 0) {
      if (ev.type == ENET_EVENT_TYPE_RECEIVE) {
        ENetPacket* back = enet_packet_create(ev.packet->data, ev.packet->dataLength, ENET_PACKET_FLAG_RELIABLE);
        roomnet::SendPacket(ev.peer, 0, back);
        enet_packet_destroy(ev.packet);
      }
      r = enet_host_check_events(host.get(), &ev);
      if (r <= 0) r = enet_host_service(host.get(), &ev, 0);
    }
    enet_host_flush(host.get());
  }
}

void PlainEchoThread(const Options& o, int count, ThreadResult& out) {
  std::string h;
  std::uint16_t port = 0;
  ENetAddress addr{};
  roomnet::SplitHostPort(o.server, h, port);
  roomnet::ResolveAddress(h, port, addr);
  roomnet::EnetHostPtr host(enet_host_create(nullptr, std::size_t(count), 2, 0, 0));
  roomnet::EnlargeSocketBuffers(host.get());
  std::vector<ENetPeer*> peers;
  std::vector<int> inFlight(std::size_t(count), 0);
  for (int i = 0; i < count; ++i) {
    peers.push_back(enet_host_connect(host.get(), &addr, 2, 0));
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
      if (ev.type == ENET_EVENT_TYPE_CONNECT) {
        up[std::size_t(i)] = true;
        ++g_ready;
      } else if (ev.type == ENET_EVENT_TYPE_RECEIVE) {
        --inFlight[std::size_t(i)];
        std::int64_t t;
        std::memcpy(&t, ev.packet->data, 8);
        if (g_measure && !g_stopSending) {
          out.latency.Add(NowNs() - t);
          ++out.roundTrips;
        }
        enet_packet_destroy(ev.packet);
      }
      r = enet_host_check_events(host.get(), &ev);
      if (r <= 0) r = enet_host_service(host.get(), &ev, 0);
    }
    if (g_measure && !g_stopSending)
      for (int i = 0; i < count; ++i)
        while (up[std::size_t(i)] && inFlight[std::size_t(i)] < o.window) send(i);
    enet_host_flush(host.get());
  }
  for (auto* p : peers) enet_peer_disconnect_now(p, 0);
}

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
  app.add_option("--mode", o.mode, "stream, echo or plain-echo")
      ->check(CLI::IsMember({"stream", "echo", "plain-echo"}))
      ->capture_default_str();
  app.add_option("--payload", o.payload, "echo payload bytes")->check(CLI::Range(8, 4096))->capture_default_str();
  app.add_option("--window", o.window, "echo calls in flight per client")
      ->check(CLI::Range(1, 256))
      ->capture_default_str();
  app.add_option("--app-version", o.appVersion, "app version to connect with")->capture_default_str();
  app.add_option("--serve-plain-echo", serveEcho, "run a plain ENet echo peer on HOST:PORT instead (until SIGTERM)");
  if (auto rc = ferrox::cli::Parse(app, argc, argv)) return *rc;
  roomnet::EnsureEnetInitialized();
  std::signal(SIGTERM, OnSignal);
  std::signal(SIGINT, OnSignal);
  if (!serveEcho.empty()) {
    PlainEchoServer(serveEcho);
    return 0;
  }
  if (o.mode == "stream" && o.clients % o.roomSize != 0)
    std::fprintf(stderr, "note: %d clients do not fill rooms of %d evenly\n", o.clients, o.roomSize);
  const int threads = o.threads > 0 ? o.threads : std::clamp((o.clients + 499) / 500, 1, 8);
  std::vector<ThreadResult> results(static_cast<std::size_t>(threads));
  std::vector<std::thread> pool;
  const int per = (o.clients + threads - 1) / threads;
  for (int t = 0; t < threads; ++t) {
    const int first = t * per, count = std::min(per, o.clients - first);
    if (count <= 0) break;
    if (o.mode == "plain-echo")
      pool.emplace_back(PlainEchoThread, std::cref(o), count, std::ref(results[std::size_t(t)]));
    else
      pool.emplace_back(RoomThread, std::cref(o), first, count, std::ref(results[std::size_t(t)]));
  }
  const std::int64_t setupDeadline = NowMs() + 60000;
  while (g_ready < o.clients && NowMs() < setupDeadline && !g_quit)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  if (g_ready < o.clients) {
    std::fprintf(stderr, "only %d of %d clients got ready in 60 s\n", g_ready.load(), o.clients);
    g_quit = true;
    for (auto& th : pool) th.join();
    for (auto& r : results)
      for (auto& [state, n] : r.notReady) std::fprintf(stderr, "  %d not in a room, state %s\n", n, state.c_str());
    return 1;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // every room sees all its players
  g_measure = true;
  const std::int64_t start = NowNs();
  std::this_thread::sleep_for(std::chrono::seconds(o.seconds));
  g_stopSending = true;
  const double elapsed = double(NowNs() - start) / 1e9;
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // drain reliable traffic in flight
  g_quit = true;
  for (auto& th : pool) th.join();

  ThreadResult all;
  for (auto& r : results) {
    all.latency.Merge(r.latency);
    all.delivered += r.delivered;
    all.reliableSent += r.reliableSent;
    all.reliableGot += r.reliableGot;
    all.roundTrips += r.roundTrips;
    all.failed += r.failed;
  }
  std::printf("mode %s: %d clients, rooms of %d, %d Hz, %d s measured, %d client threads\n", o.mode.c_str(), o.clients,
              o.roomSize, o.rate, o.seconds, threads);
  if (o.mode == "stream") {
    std::printf("delivered %.0f messages/s (streams and calls)\n", double(all.delivered) / elapsed);
    std::printf("reliable calls: %" PRIu64 " expected deliveries, %" PRIu64 " delivered, %" PRId64 " lost\n",
                all.reliableSent, all.reliableGot, std::int64_t(all.reliableSent) - std::int64_t(all.reliableGot));
  } else {
    std::printf("round trips: %.0f /s (payload %d bytes, window %d)\n", double(all.roundTrips) / elapsed, o.payload,
                o.window);
  }
  std::printf("latency ms: p50 %.2f  p90 %.2f  p99 %.2f  p99.9 %.2f  (%" PRIu64 " samples)\n",
              all.latency.PercentileMs(50), all.latency.PercentileMs(90), all.latency.PercentileMs(99),
              all.latency.PercentileMs(99.9), all.latency.total);
  return all.failed ? 1 : 0;
}
