// Costs of the machine bridge.
//
// BM_RoundTrip/bridge: machine A sends "rpc_d" with 8 values to Others
// through MachineNetProxy; B's machine answers with "rpc" from its handler
// (RpcBroadcastEventByName); A's machine takes the answer. BM_RoundTrip/bare:
// the same exchange with bare NetworkView calls and handlers. Two engines,
// two room clients and an in-process room server on loopback, pumped in a
// tight loop. Counters: median and p99 of the round trip in microseconds.
// BM_RoundTripInterleaved alternates the two in one loop (the fair comparison
// on a loaded machine) and reports the bridge's added share of the median.
//
// BM_SyncViews/bridge: 30 MachineNetSyncViews of 9 flagged variables (one of
// each type) written to a stream and read back; BM_SyncViews/direct: the same
// Values written into a stream and read back directly. Counter: CPU time per variable.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include <nlohmann/json.hpp>

#include "client/session/machine_net_proxy.h"
#include "client/session/machine_net_sync_view.h"
#include "client/session/room_connection.h"
#include "client/session/session_registration.h"
#include "engine/core/log.h"
#include "engine/runtime/engine.h"
#include "engine/scene/game_object.h"
#include "engine/scene/scene.h"
#include "fsm/action_registry.h"
#include "fsm/actions/builtin.h"
#include "fsm/definition_loader.h"
#include "fsm/fsm.h"
#include "fsm/runtime.h"
#include "fsm/value_convert.h"
#include "roomnet/network_view.h"
#include "services/room/room_server.h"

namespace {

using namespace ferrox::session;
using Clock = std::chrono::steady_clock;

// One end of the exchange, with its own engine, state-machine runtime and room connection. Members
// are destroyed in reverse order, so the connection goes before the engine it was built on, and
// the engine with its machine goes before the runtime that machine points to. The two raw pointers
// refer to components owned by the object in the scene.
struct Side {
  fsm::ActionRegistry registry;
  fsm::Runtime runtime;
  engine::Engine eng;
  std::unique_ptr<RoomConnection> conn;
  MachineNetProxy* bridge = nullptr;
  fsm::Fsm* machine = nullptr;

  Side(const std::string& nick, const nlohmann::json& def) {
    fsm::InstallSceneSupport();
    fsm::RegisterBuiltinActions(registry);
    RegisterSessionActions(registry);
    // Both sides register both events before loading their definition, although A reacts only to
    // PONG and B only to PING DATA.
    for (const char* e : {"PING DATA", "PONG"}) runtime.AddGlobalEvent(e);
    roomnet::RoomClientSettings s;
    s.userId = "u-" + nick;
    s.nickname = nick;
    conn = std::make_unique<RoomConnection>(eng, s);
    engine::GameObject& o = eng.scene().CreateObject(kMachineNetProxyName);
    // The object stays inactive until the view id, the machine and the bridge are all in place,
    // and is then activated as a whole.
    o.SetActive(false);
    // Both sides give their view the same ids, which makes A's view and B's view two ends of one
    // networked object.
    o.AddComponent<roomnet::NetworkView>().SetNetworkIds(1, 0, 0, false);
    auto r = fsm::LoadDefinition(def, {"bench", "M"}, registry, runtime);
    machine = &o.AddComponent<fsm::Fsm>(r.definition, &runtime);
    bridge = &o.AddComponent<MachineNetProxy>();
    bridge->debug = false;
    o.SetActive(true);
  }
};

// The server outlives both sides because it is declared before them. The callbacks registered in
// the constructor capture this, so a Pair must stay at the address where it was built.
struct Pair {
  std::unique_ptr<roomserver::RoomServer> server;
  std::unique_ptr<Side> a, b;
  // A made-up clock for the server and both connections. It advances by one per Step however long
  // the step really takes, so anything timed by it depends on the number of steps.
  std::int64_t now = 100000;
  // Set by the state listener for the bridge and by the "raw" handler for the bare exchange. The
  // sender clears it first.
  bool got = false;
  // Points into the variables of A's machine and is valid only as long as that machine lives.
  std::vector<fsm::Variable*> payload;

  Pair() {
    engine::SetLogSink([](engine::LogLevel, std::string_view) {});
    roomserver::RoomServerSettings s;
    s.host = "127.0.0.1";
    // Port 0 lets the system pick a free port, which the sides read back through server->port().
    s.port = 0;
    s.callsPerSecond = 1e9;  // the benchmark's calls are not a flood
    s.callBurst = 1e9;
    server = std::make_unique<roomserver::RoomServer>(s, nullptr);
    server->Start();
    nlohmann::json vars = nlohmann::json::array();
    // Gives v0 to v7 the values 0 to 7, the same numbers the bare exchange sends.
    for (int i = 0; i < 8; ++i) vars.push_back({{"name", "v" + std::to_string(i)}, {"type", "float"}, {"value", i}});
    // The JSON library turns a list of pairs that begin with a string into an object, so
    // globalTransitions becomes {"PONG": "Got"}. Neither machine has a way back to Idle: after the
    // first exchange A goes from Got to Got and B from Answer to Answer. The benchmark relies on
    // such a self-entry running B's action and A's listener again.
    a = std::make_unique<Side>("alice", nlohmann::json{{"name", "A"},
                                                       {"start", "Idle"},
                                                       {"variables", vars},
                                                       {"globalTransitions", {{"PONG", "Got"}}},
                                                       {"states", {{{"name", "Idle"}}, {{"name", "Got"}}}}});
    b = std::make_unique<Side>(
        "bob", nlohmann::json{
                   {"name", "B"},
                   {"start", "Idle"},
                   {"globalTransitions", {{"PING DATA", "Answer"}}},
                   {"states",
                    {{{"name", "Idle"}},
                     {{"name", "Answer"},
                      {"actions",
                       {{{"type", "RpcBroadcastEventByName"}, {"remoteEvent", "PONG"}, {"netTargets", "Others"}}}}}}}});
    a->runtime.AddStateListener([this](const fsm::Machine&, std::string_view, std::string_view to, std::string_view) {
      if (to == "Got") got = true;
    });
    // The sides join one after the other, so A is already in the room when B connects. Until has
    // to pump both sides and the server, since nothing here runs on a thread of its own.
    for (Side* p : {a.get(), b.get()}) {
      p->conn->Connect("127.0.0.1:" + std::to_string(server->port()));
      Until([&] { return p->conn->client().clientState() == roomnet::ClientState::ConnectedToMaster; });
      p->conn->client().JoinOrCreateRoom("bench", {});
      Until([&] { return p->conn->client().inRoom(); });
    }
    for (int i = 0; i < 20; ++i) Step(true);
    for (const auto& v : a->machine->machine().Variables().All()) payload.push_back(v.get());

    // The bare exchange on the same views.
    roomnet::NetworkView* bv = b->bridge->view();
    // Answers from inside the handler and without arguments, just as B's machine sends PONG on
    // entering Answer.
    bv->RegisterRpc("raw_d", [bv](const engine::ParamArr&, const roomnet::MessageInfo&) {
      bv->Rpc("raw", roomnet::TargetGroup::Others, {});
    });
    a->bridge->view()->RegisterRpc("raw", [this](const engine::ParamArr&, const roomnet::MessageInfo&) { got = true; });
  }
  ~Pair() { engine::SetLogSink({}); }

  // The server is serviced on both sides of the clients' turn: the first pass handles what is
  // already waiting, the second picks up what the clients have just sent without waiting for
  // another Step. The timed loops leave frame false, so no engine frame is in the measurement and
  // the exchange must complete within Service alone.
  void Step(bool frame = false) {
    now += 1;
    server->Service(now);
    for (Side* p : {a.get(), b.get()}) {
      p->conn->Service(now);
      if (frame) p->eng.Step(0.001f);
    }
    server->Service(now);
  }
  // Tests the condition before each step, so one that already holds costs nothing, and stops after
  // 100000 steps at the latest.
  template <class F>
  void Until(F done) {
    for (int i = 0; i < 100000 && !done(); ++i) Step(true);
  }
};

// Sorts the caller's samples in place. With 3000 samples the median is us[1500] and p99 is
// us[2970]. The check for an empty vector must come before the indexing.
void Report(benchmark::State& state, std::vector<double>& us) {
  std::sort(us.begin(), us.end());
  if (us.empty()) return;
  state.counters["median_us"] = us[us.size() / 2];
  state.counters["p99_us"] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
}

void BM_RoundTrip(benchmark::State& state) {
  static Pair& pair = *new Pair();  // one pair for every run, kept to the end of the process
  const bool bridge = state.range(0) == 1;
  state.SetLabel(bridge ? "bridge" : "bare");
  engine::ParamArr values;
  for (int i = 0; i < 8; ++i) values.emplace_back(float(i));
  // The values travel as one nested array after the event name. They are built once, outside the
  // loop, whereas the bridge is handed variables and has to read them on every send.
  const engine::ParamArr bareArgs = {engine::Value("PING DATA"), engine::Value(values)};
  std::vector<double> us;
  for (auto _ : state) {
    // Must be cleared before sending, because a flag left from the previous trip would end the
    // wait at once. The loop below leaves no answer outstanding when the next trip starts.
    pair.got = false;
    const auto t0 = Clock::now();
    if (bridge)
      pair.a->bridge->SendEventWithDataToGroup(roomnet::TargetGroup::Others, "PING DATA", pair.payload);
    else
      pair.a->bridge->view()->Rpc("raw_d", roomnet::TargetGroup::Others, bareArgs);
    while (!pair.got) pair.Step();
    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
  }
  Report(state, us);
}
// Each variant runs twice in alternation, so drift between runs shows up as a difference between
// equal arguments. The fixed count gives every run the same number of samples.
BENCHMARK(BM_RoundTrip)->Arg(0)->Arg(1)->Arg(0)->Arg(1)->Iterations(3000)->Unit(benchmark::kMicrosecond);

// Both exchanges in one loop, alternating, so that a change of the machine's
// load falls on both alike: the bridge's added cost is bridge / bare - 1.
void BM_RoundTripInterleaved(benchmark::State& state) {
  static Pair& pair = *new Pair();
  engine::ParamArr values;
  for (int i = 0; i < 8; ++i) values.emplace_back(float(i));
  const engine::ParamArr bareArgs = {engine::Value("PING DATA"), engine::Value(values)};
  std::vector<double> bare, bridge;
  auto once = [&](bool viaBridge) {
    pair.got = false;
    const auto t0 = Clock::now();
    if (viaBridge)
      pair.a->bridge->SendEventWithDataToGroup(roomnet::TargetGroup::Others, "PING DATA", pair.payload);
    else
      pair.a->bridge->view()->Rpc("raw_d", roomnet::TargetGroup::Others, bareArgs);
    while (!pair.got) pair.Step();
    (viaBridge ? bridge : bare).push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
  };
  // Swaps the order on every iteration: bare then bridge, then bridge then bare. Neither variant
  // keeps whatever advantage there is in going first.
  bool first = false;
  for (auto _ : state) {
    once(first);
    once(!first);
    first = !first;
  }
  std::sort(bare.begin(), bare.end());
  std::sort(bridge.begin(), bridge.end());
  // Truncates the position and clamps it to the last element: of 5000 samples, 0.5 picks index
  // 2500 and 0.99 picks 4950. The vector must not be empty, which the fixed iteration count
  // ensures.
  auto at = [](const std::vector<double>& v, double q) { return v[std::min(v.size() - 1, std::size_t(v.size() * q))]; };
  state.counters["bare_median_us"] = at(bare, 0.5);
  state.counters["bridge_median_us"] = at(bridge, 0.5);
  state.counters["bare_p99_us"] = at(bare, 0.99);
  state.counters["bridge_p99_us"] = at(bridge, 0.99);
  // A bare median of 40 and a bridge median of 42 give 100 * (42 / 40 - 1) = 5 percent.
  state.counters["added_median_pct"] = 100 * (at(bridge, 0.5) / at(bare, 0.5) - 1);
}
// One iteration holds two round trips, so the time the library prints is their sum; the counters
// tell them apart.
BENCHMARK(BM_RoundTripInterleaved)->Iterations(5000)->Unit(benchmark::kMicrosecond);

// BM_SyncViews counts these entries as a literal 9, which has to change along with this list.
const nlohmann::json kNineKinds = {{{"name", "b"}, {"type", "bool"}, {"value", true}, {"sync", true}},
                                   {{"name", "i"}, {"type", "int"}, {"value", 7}, {"sync", true}},
                                   {{"name", "f"}, {"type", "float"}, {"value", 1.5}, {"sync", true}},
                                   {{"name", "s"}, {"type", "string"}, {"value", "medic"}, {"sync", true}},
                                   {{"name", "v2"}, {"type", "vector2"}, {"value", {1, 2}}, {"sync", true}},
                                   {{"name", "v3"}, {"type", "vector3"}, {"value", {1, 2, 3}}, {"sync", true}},
                                   {{"name", "q"}, {"type", "quaternion"}, {"value", {0, 0, 0, 1}}, {"sync", true}},
                                   {{"name", "r"}, {"type", "rect"}, {"value", {0, 0, 4, 3}}, {"sync", true}},
                                   {{"name", "c"}, {"type", "color"}, {"value", {1, 0.5, 0.25, 1}}, {"sync", true}}};

struct SyncScene {
  static constexpr int kViews = 30;
  fsm::ActionRegistry registry;
  fsm::Runtime runtime;
  engine::Engine eng;
  std::vector<MachineNetSyncView*> views;
  std::vector<engine::ParamArr> direct;  // the same Values, per view

  SyncScene() {
    engine::SetLogSink([](engine::LogLevel, std::string_view) {});
    // One definition serves all the machines. It has no actions, so the registry can stay empty.
    auto r = fsm::LoadDefinition(
        {{"name", "Body"}, {"start", "Idle"}, {"variables", kNineKinds}, {"states", {{{"name", "Idle"}}}}},
        {"bench", "Soldier"}, registry, runtime);
    for (int i = 0; i < kViews; ++i) {
      engine::GameObject& o = eng.scene().CreateObject("Soldier" + std::to_string(i));
      auto& view = o.AddComponent<roomnet::NetworkView>();
      view.Observe(o.AddComponent<fsm::Fsm>(r.definition, &runtime));
      // Nothing here adds a MachineNetSyncView by hand; the lookup on the next line counts on
      // finding one after this call.
      SanitizeObject(o);
      views.push_back(o.GetComponent<MachineNetSyncView>());
      engine::ParamArr values;
      // Follows the order of variableLOT, so the direct variant handles the same tracked
      // variables, already converted to Values.
      for (const auto& d : views.back()->variableLOT) values.push_back(fsm::ToValue(d.variable->value));
      direct.push_back(std::move(values));
    }
    engine::SetLogSink({});
  }
};

void BM_SyncViews(benchmark::State& state) {
  static SyncScene scene;
  const bool bridge = state.range(0) == 1;
  state.SetLabel(bridge ? "bridge" : "direct");
  const roomnet::MessageInfo info;
  for (auto _ : state) {
    for (int v = 0; v < SyncScene::kViews; ++v) {
      roomnet::ViewStream out(true);
      if (bridge) {
        // The same method writes or reads depending on the stream's direction. The view reads back
        // what it has just written, so its variables hold the same values for the next iteration.
        scene.views[v]->OnSerializeView(out, info);
        roomnet::ViewStream in(false, out.values());
        scene.views[v]->OnSerializeView(in, info);
      } else {
        for (const auto& value : scene.direct[v]) out.SendNext(value);
        roomnet::ViewStream in(false, out.values());
        for (std::size_t k = 0; k < scene.direct[v].size(); ++k) benchmark::DoNotOptimize(in.ReceiveNext());
      }
      benchmark::DoNotOptimize(out);
    }
  }
  const double vars = double(SyncScene::kViews) * 9;
  // An inverted rate is time divided by count. With 1000 iterations there are 270000 variables, so
  // 0.027 s of CPU time comes out as 100 ns for writing and reading one.
  state.counters["per_variable"] =
      benchmark::Counter(vars * double(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SyncViews)->Arg(0)->Arg(1)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
