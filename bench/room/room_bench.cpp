// Room-service hot paths: wire values of a streamed view, and the server's
// relay of remote calls and streams to a room over loopback ENet in one process.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

#include "room/room.pb.h"
#include "roomnet/room_client.h"
#include "services/room/room_server.h"

namespace {

using namespace roomnet;

// Monotonic despite its name: it reads the steady clock, so the deadlines below can't jump.
std::int64_t WallMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// One streamed soldier: time stamp, position, rotation, a few state values.
ValueList SoldierState() {
  return {Value(std::int64_t(123456789)),
          Value(Vec3{1.5f, 0.0f, -7.25f}),
          Value(Quat{0, 0.7071f, 0, 0.7071f}),
          Value(true),
          Value(3),
          Value(0.75f)};
}

// Times building the message as well as serializing it, because a new ClientMessage is filled in
// each iteration. Only the source values are made outside the loop.
void BM_EncodeStreamFrame(benchmark::State& state) {
  const ValueList values = SoldierState();
  std::string out;
  for (auto _ : state) {
    roomproto::ClientMessage m;
    auto* vs = m.mutable_stream()->add_views();
    vs->set_view_id(1001);
    for (const auto& v : values) ToProto(v, vs->add_values());
    out.clear();
    m.SerializeToString(&out);
    benchmark::DoNotOptimize(out.data());
  }
  // The values never change, so the size of the last frame stands for all of them.
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(out.size()));
}
BENCHMARK(BM_EncodeStreamFrame);

// Decodes the server-to-client direction. The bytes are made once up front, and the loop pays for
// parsing and for turning each value back with FromProto.
void BM_DecodeStreamFrame(benchmark::State& state) {
  roomproto::ServerMessage m;
  auto* vs = m.mutable_stream()->add_views();
  vs->set_view_id(1001);
  for (const auto& v : SoldierState()) ToProto(v, vs->add_values());
  const std::string bytes = m.SerializeAsString();
  for (auto _ : state) {
    roomproto::ServerMessage in;
    in.ParseFromString(bytes);
    ValueList values;
    values.reserve(std::size_t(in.stream().views(0).values_size()));
    for (const auto& v : in.stream().views(0).values()) values.push_back(FromProto(v));
    benchmark::DoNotOptimize(values.data());
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytes.size()));
}
BENCHMARK(BM_DecodeStreamFrame);

// Counts what one client receives. With write off it adds nothing to its stream buffer, so the
// call benchmark sends no view values.
struct Counter : RoomListener {
  std::uint64_t calls = 0, streams = 0;
  bool write = false;
  void OnSerializeWrite(int, StreamBuffer& b) override {
    if (!write) return;
    for (auto& v : SoldierState()) b.Send(v);
  }
  void OnRemoteCall(const std::string&, const ValueList&, const MessageInfo&) override { ++calls; }
  void OnSerializeRead(int, StreamBuffer&, const MessageInfo&) override { ++streams; }
};

/// A server and a full room of clients in this process, on loopback.
struct RoomRig {
  // The order of these members matters: destruction runs backwards, so clients go before the
  // listeners they refer to, and the server goes last.
  std::unique_ptr<roomserver::RoomServer> server;
  std::vector<std::unique_ptr<Counter>> listeners;
  std::vector<std::unique_ptr<RoomClient>> clients;

  // Returns true once every client is in the room and sees all the others, or false if the server
  // fails to start or 20 s pass.
  bool Start(int players) {
    roomserver::RoomServerSettings s;
    // Port 0 lets the system choose a free port, which is read back below for the clients.
    s.port = 0;
    // Rates of a billion keep the server's limits out of the measurement.
    s.callsPerSecond = 1e9;
    s.callBurst = 1e9;
    s.streamsPerSecond = 1e9;
    server = std::make_unique<roomserver::RoomServer>(s, nullptr);
    if (!server->Start()) return false;
    const std::string addr = "127.0.0.1:" + std::to_string(server->port());
    for (int i = 0; i < players; ++i) {
      listeners.push_back(std::make_unique<Counter>());
      RoomClientSettings cs;
      cs.userId = "bench-" + std::to_string(i);
      clients.push_back(std::make_unique<RoomClient>(*listeners.back(), cs));
      clients.back()->Connect(addr, "1.46");
    }
    const auto deadline = WallMs() + 20000;
    // Makes each client ask to join once, though its state may read ConnectedToMaster for several
    // pumps. The array bounds players to 256.
    bool requested[256] = {};
    while (WallMs() < deadline) {
      Pump();
      int inRoom = 0;
      for (std::size_t i = 0; i < clients.size(); ++i) {
        if (clients[i]->clientState() == ClientState::ConnectedToMaster && !requested[i]) {
          clients[i]->JoinOrCreateRoom("bench", {});
          requested[i] = true;
        }
        // Adds 1 only when this client's own player list is complete. The relay benchmarks count
        // on that: each of ten players then has nine receivers.
        inRoom += clients[i]->inRoom() && clients[i]->room()->players.size() == clients.size();
      }
      if (inRoom == players) return true;
    }
    return false;
  }
  // Server and clients take turns on the calling thread, so a timed frame holds the work of both
  // sides.
  void Pump() {
    const auto now = WallMs();
    server->Service(now);
    for (auto& c : clients) c->Service(now);
  }
  // A running total since Start, so callers subtract a value taken before their loop.
  std::uint64_t Delivered() const {
    std::uint64_t n = 0;
    for (const auto& l : listeners) n += l->calls + l->streams;
    return n;
  }
};

// One player sends N calls to the nine others per frame; counts deliveries.
void BM_RelayCallsToRoom(benchmark::State& state) {
  RoomRig rig;
  if (!rig.Start(10)) {
    state.SkipWithError("room did not form");
    return;
  }
  const int perFrame = int(state.range(0));
  const ValueList args{Value("EVT"), Value(Bytes(32))};
  const std::uint64_t before = rig.Delivered();
  for (auto _ : state) {
    // Client 0 is the sole sender, and each call should reach nine listeners.
    for (int i = 0; i < perFrame; ++i) rig.clients[0]->RemoteCall(1001, "rpc", TargetGroup::Others, args);
    rig.Pump();
  }
  // Let what is in flight land so the count matches what was sent.
  const std::uint64_t want = before + std::uint64_t(state.iterations()) * std::uint64_t(perFrame) * 9;
  // This wait comes after the timed loop and gives up after 10 s. For 1000 iterations of 16 calls
  // it waits for 144000 deliveries.
  const auto deadline = WallMs() + 10000;
  while (rig.Delivered() < want && WallMs() < deadline) rig.Pump();
  state.counters["delivered"] = benchmark::Counter(double(rig.Delivered() - before), benchmark::Counter::kIsRate);
  if (rig.Delivered() < want) state.SkipWithError("reliable calls went missing");
}
BENCHMARK(BM_RelayCallsToRoom)->Arg(1)->Arg(16)->UseRealTime()->Unit(benchmark::kMicrosecond);

// Every player streams one view per frame to the other nine.
void BM_RelayStreamsInRoom(benchmark::State& state) {
  RoomRig rig;
  if (!rig.Start(10)) {
    state.SkipWithError("room did not form");
    return;
  }
  for (std::size_t i = 0; i < rig.clients.size(); ++i) {
    rig.listeners[i]->write = true;
    rig.clients[i]->SetSendRate(1000);  // a write whenever a millisecond of the wall clock has passed
    // The actor number exists only after joining, hence the setup after Start. Multiplying it by
    // kMaxViewIds gives each player a separate range of ids.
    rig.clients[i]->AddStreamedView(rig.clients[i]->actorNumber() * kMaxViewIds + 1);
  }
  // No expected total here: writes follow the clock and not the iteration count, so only the
  // delivery rate is reported.
  const std::uint64_t before = rig.Delivered();
  for (auto _ : state) rig.Pump();
  state.counters["delivered"] = benchmark::Counter(double(rig.Delivered() - before), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RelayStreamsInRoom)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
