// A client in a full room: 29 remote roles streaming at 20 Hz, shown at 60
// frames per second. One iteration is one frame: the streams due this frame
// (29 x 20 / 60, spread over the frames) are read through the session as the
// room client hands them over — a RoleNetSync transform and the role
// machine's two synchronised variables — and then every remote role is
// interpolated and its hit points and stance applied to its body. The CPU time per iteration is the cost per frame
// (goal: under 0.3 ms on one core). BM_FullRoomOverLoopback/1 runs the same
// room as a match that this client, its master, records (MatchFlow and
// MatchRecorder on "Match Flow"); /2 the match unrecorded. /1 less /2 is the
// recording's cost.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <unistd.h>
#include <functional>
#include <cmath>
#include <memory>
#include <vector>

#include <nlohmann/json.hpp>

#include "client/combat/playercontroller.h"
#include "client/match/match_flow.h"
#include "client/replay/match_recorder.h"
#include "client/session/machine_net_sync_view.h"
#include "client/spawn/role_net_sync.h"
#include "engine/core/log.h"
#include "engine/physics/character_controller.h"
#include "engine/runtime/engine.h"
#include "engine/scene/game_object.h"
#include "engine/scene/scene.h"
#include "fsm/action_registry.h"
#include "fsm/actions/builtin.h"
#include "fsm/definition_loader.h"
#include "fsm/fsm.h"
#include "fsm/runtime.h"
#include "client/session/role_managers.h"
#include "client/session/room_connection.h"
#include "roomnet/client_host.h"
#include "roomnet/engine_value.h"
#include "roomnet/network_session.h"
#include "roomnet/room_client.h"
#include "services/room/room_server.h"

namespace {

using namespace ferrox;

constexpr int kRemoteRoles = 29;
constexpr int kSendRate = 20;
constexpr int kFrameRate = 60;

// The receiving side without a network: the benchmark hands streams straight to the session. Entry
// i of roles and of viewIds belongs to the same remote role, and the session is declared after the
// engine it refers to.
struct Room {
  fsm::ActionRegistry registry;
  fsm::Runtime runtime;
  engine::Engine eng;
  roomnet::NetworkSession session{eng};
  std::vector<spawn::RoleNetSync*> roles;
  std::vector<int> viewIds;

  Room() {
    engine::SetLogSink([](engine::LogLevel, std::string_view) {});
    fsm::RegisterBuiltinActions(registry);
    const nlohmann::json def = {{"name", "Role"},
                                {"variables",
                                 {{{"name", "hitpoints"}, {"type", "float"}, {"value", 1000.0}, {"sync", true}},
                                  {{"name", "stance"}, {"type", "int"}, {"sync", true}}}},
                                {"states", {{{"name", "Alive"}}}}};
    auto machine = fsm::LoadDefinition(def, {"bench", "Role"}, registry, runtime).definition;
    for (int i = 0; i < kRemoteRoles; ++i) {
      engine::GameObject& o = eng.scene().CreateObject("0001_remote");
      o.AddComponent<engine::CharacterController>();
      auto& view = o.AddComponent<roomnet::NetworkView>();
      o.AddComponent<combat::playercontroller>().SetEnabled(false);
      auto& sync = o.AddComponent<spawn::RoleNetSync>();
      auto& f = o.AddComponent<fsm::Fsm>(machine, &runtime);
      auto& vars = o.AddComponent<session::MachineNetSyncView>();
      vars.SetObserved(f);
      // The observing order is the stream's order: the transform first, then the machine's
      // variables. A buffer passed to this view has to be filled the same way.
      view.Observe(sync);
      view.Observe(vars);
      // Gives distinct ids 1001, 2001 and so on up to 29001. They are set before RegisterView
      // because streams are later addressed by view id.
      view.SetNetworkIds(1001 + i * 1000, 1001 + i * 1000, 0, true);
      session.RegisterView(view);
      roles.push_back(&sync);
      viewIds.push_back(view.viewId());
    }
  }
};

void BM_RemoteRolesFrame(benchmark::State& state) {
  Room room;
  std::int64_t now = 100000;  // server time, ms
  std::int64_t frame = 0;
  const int perSecond = kRemoteRoles * kSendRate;
  for (auto _ : state) {
    ++frame;
    // Computed from the frame number rather than added up, so rounding does not accumulate: frame
    // 1 is at 100016, frame 3 at 100050 and frame 60 at exactly 101000.
    now = 100000 + frame * 1000 / kFrameRate;
    // The streams due this frame, each role every third frame on average.
    const std::int64_t due = frame * perSecond / kFrameRate - (frame - 1) * perSecond / kFrameRate;
    // The count is a difference of two rounded-down totals. At 580 streams a second the first
    // three frames get 9, 10 and 10, which makes 29.
    for (std::int64_t k = 0; k < due; ++k) {
      const int i = int((frame * perSecond / kFrameRate + k) % kRemoteRoles);
      const float t = float(now) / 1000.0f;
      roomnet::StreamBuffer buf;
      // Position and rotation come first, then stance and then hit points, although the definition
      // lists hitpoints before stance. Stance flips every 30 frames, so applying it is not always
      // a repeat of the same value.
      buf.Reset({roomnet::Value(roomnet::Vec3{float(i) + t, 0, t * 0.5f}), roomnet::Value(roomnet::Quat{1, 0, 0, 0}),
                 roomnet::Value(int(frame / 30 % 2)), roomnet::Value(900.0f)});
      room.session.OnSerializeRead(room.viewIds[std::size_t(i)], buf,
                                   roomnet::MessageInfo{2 + i, now, room.viewIds[std::size_t(i)]});
    }
    // Runs after this frame's streams are read and uses the clock they were stamped with.
    for (spawn::RoleNetSync* r : room.roles) r->Interpolate(now);
    // What Update does after interpolating: the streamed variables onto the body.
    for (spawn::RoleNetSync* r : room.roles) r->ApplyStreamedState();
  }
}
BENCHMARK(BM_RemoteRolesFrame)->Unit(benchmark::kMicrosecond);

// One remote player: spawns its role and streams a walk in a circle.
struct Streamer : roomnet::RoomListener {
  // The client is built with this object as its listener, so a Streamer must not move while the
  // client lives.
  std::unique_ptr<roomnet::RoomClient> client;
  int index = 0;
  int viewId = 0;
  // Set by the frame loop before the client is serviced, because the position written below is
  // computed from it.
  std::int64_t now = 0;
  // The view id is ignored since each Streamer streams a single view. The angle grows by one
  // radian a second, a lap of about 6.3 s at radius 10, and the index shifts each role along the
  // circle. The half angles make a rotation by the same angle about the y axis. The four values
  // must keep the order in which PooledRole's view observes its components.
  void OnSerializeWrite(int, roomnet::StreamBuffer& buf) override {
    const float a = float(now) / 1000.0f + float(index);
    buf.Send(roomnet::Value(roomnet::Vec3{10 * std::cos(a), 0, 10 * std::sin(a)}));
    buf.Send(roomnet::Value(roomnet::Quat{std::cos(a / 2), 0, std::sin(a / 2), 0}));
    buf.Send(roomnet::Value(int(index % 2)));
    // Differs from role to role, from 1000 down to 972 for index 28.
    buf.Send(roomnet::Value(1000.0f - float(index)));
  }
};

// Builds one role for the pool: inactive, parented to the pool's root and without network ids,
// unlike the roles in Room, which are numbered and registered at once.
engine::GameObject& PooledRole(engine::Scene& scene, engine::GameObject& root,
                               const std::shared_ptr<const fsm::Definition>& machine, fsm::Runtime& runtime) {
  engine::GameObject& o = scene.CreateObject("0001_remote", &root);
  o.SetActive(false);
  o.SetTag("Player");
  o.AddComponent<engine::CharacterController>();
  auto& view = o.AddComponent<roomnet::NetworkView>();
  o.AddComponent<combat::playercontroller>();
  auto& sync = o.AddComponent<spawn::RoleNetSync>();
  auto& f = o.AddComponent<fsm::Fsm>(machine, &runtime);
  auto& vars = o.AddComponent<session::MachineNetSyncView>();
  vars.SetObserved(f);
  view.Observe(sync);
  view.Observe(vars);
  return o;
}

void BM_FullRoomOverLoopback(benchmark::State& state) {
  engine::SetLogSink([](engine::LogLevel, std::string_view) {});
  roomserver::RoomServerSettings ss;
  ss.host = "127.0.0.1";
  ss.port = 0;
  roomserver::RoomServer server(ss, nullptr);
  if (!server.Start()) return state.SkipWithError("the room server did not start");
  const std::string address = "127.0.0.1:" + std::to_string(server.port());

  fsm::ActionRegistry registry;
  fsm::Runtime runtime;
  fsm::RegisterBuiltinActions(registry);
  const nlohmann::json def = {{"name", "Role"},
                              {"variables",
                               {{{"name", "hitpoints"}, {"type", "float"}, {"value", 1000.0}, {"sync", true}},
                                {{"name", "stance"}, {"type", "int"}, {"sync", true}}}},
                              {"states", {{{"name", "Alive"}}}}};
  auto machine = fsm::LoadDefinition(def, {"bench", "Role"}, registry, runtime).definition;
  engine::Engine eng;
  roomnet::RoomClientSettings cs;
  cs.userId = "u-viewer";
  cs.nickname = "viewer";
  session::RoomConnection conn(eng, cs);
  // Argument 0 is the plain room without a match, 1 a recorded match and 2 an unrecorded one.
  const bool inMatch = state.range(0) != 0, recorded = state.range(0) == 1;
  // The process id keeps two benchmark processes running at once from sharing a folder.
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("ferrox-recorder-bench-" + std::to_string(::getpid()));
  match::MatchFlow* flow = nullptr;
  replay::MatchRecorder* recorder = nullptr;
  if (inMatch) {
    engine::GameObject& o = eng.scene().CreateObject(match::kMatchFlowName);
    // Kept inactive so that the match defaults and the recorder's folder are set before either
    // component is activated.
    o.SetActive(false);
    o.AddComponent<roomnet::NetworkView>().SetNetworkIds(2, 0, 0, false);
    flow = &o.AddComponent<match::MatchFlow>();
    // The 29 remote players and the viewer, so the match expects exactly the people who will join.
    flow->defaults.expectedPlayers = kRemoteRoles + 1;
    flow->defaults.warmUp = 0;
    // This limit and the next are set far out so that the round does not end during the
    // measurement.
    flow->defaults.killLimit = 1000;
    flow->defaults.timeLimit = 100000;
    recorder = &o.AddComponent<replay::MatchRecorder>();
    // The recorder component is present in both match runs and only the folder differs, so its
    // mere presence cancels out when the two are compared.
    recorder->folder = recorded ? folder.string() : "";
    recorder->writePicture = false;
    o.SetActive(true);
  }
  engine::GameObject& pool = eng.scene().CreateObject("AmmeriaRoleManager");
  pool.SetActive(false);
  // The pooled roles are children of the pool before the manager is added and the pool is
  // activated.
  for (int i = 0; i < kRemoteRoles; ++i) PooledRole(eng.scene(), pool, machine, runtime);
  auto& manager = pool.AddComponent<session::AmmeriaRoleManager>();
  pool.SetActive(true);

  // The remote clients share one host, separate from the viewer's connection, so their traffic can
  // be pumped outside the timed part.
  auto host = std::make_shared<roomnet::ClientHost>(kRemoteRoles + 1);
  std::vector<std::unique_ptr<Streamer>> others;
  for (int i = 0; i < kRemoteRoles; ++i) {
    auto s = std::make_unique<Streamer>();
    s->index = i;
    roomnet::RoomClientSettings o;
    o.userId = "u-" + std::to_string(i);
    o.nickname = "p" + std::to_string(i);
    s->client = std::make_unique<roomnet::RoomClient>(*s, o, host);
    others.push_back(std::move(s));
  }
  std::int64_t now = 100000;
  const float dt = 1.0f / kFrameRate;
  // Moves the whole room on by one frame and returns the seconds spent on the viewer alone. The
  // remote clients write, the host flushes and the server relays before the clock starts, so the
  // viewer finds this frame's traffic waiting. Changing that order would shift work between frames
  // or into the measurement.
  auto frame = [&](bool measured) -> double {
    // Integer division, so the session clock advances 16 ms a frame.
    now += 1000 / kFrameRate;
    host->Service();
    for (auto& s : others) {
      s->now = now;
      s->client->Service(now);
    }
    host->Flush();
    server.Service(now);
    const auto t0 = std::chrono::steady_clock::now();
    conn.Service(now);
    eng.Step(dt);
    const auto t1 = std::chrono::steady_clock::now();
    (void)measured;
    return std::chrono::duration<double>(t1 - t0).count();
  };
  // Gives up after 3000 frames, which is 48 s on the session clock, and returns the condition's
  // final value so that the caller can report which stage failed.
  auto until = [&](const std::function<bool()>& done) {
    for (int i = 0; i < 3000 && !done(); ++i) frame(false);
    return done();
  };
  if (!conn.Connect(address)) return state.SkipWithError("no connect");
  // All clients start connecting before the first wait, since each frame services every one of
  // them together.
  for (auto& s : others) s->client->Connect(address, session::kRoomClientVersion);
  if (!until([&] {
        if (!conn.client().isConnectedAndReady()) return false;
        for (auto& s : others)
          if (!s->client->isConnectedAndReady()) return false;
        return true;
      }))
    return state.SkipWithError("not all connected");
  roomnet::RoomOptions options;
  // Must equal kRemoteRoles + 1, or the last players could not join.
  options.maxPlayers = 30;
  options.publishUserId = true;
  conn.client().JoinOrCreateRoom("full", options);
  // The viewer has to be in the room before the others ask to join, because it is meant to be the
  // master that runs and records the match.
  if (!until([&] { return conn.client().inRoom(); })) return state.SkipWithError("viewer not in the room");
  for (auto& s : others) s->client->JoinOrCreateRoom("full", options);
  if (!until([&] {
        for (auto& s : others)
          if (!s->client->inRoom()) return false;
        return true;
      }))
    return state.SkipWithError("not all in the room");
  if (inMatch) {
    conn.client().SetLocalPlayerProperties({{match::prop::kSide, roomnet::Value(match::kGerman)}});
    for (auto& s : others)
      s->client->SetLocalPlayerProperties({{match::prop::kSide, roomnet::Value(match::kAmerican)}});
  }
  for (auto& s : others) {
    // The same id goes to Instantiate and to AddStreamedView, which ties the streamed values to
    // the role spawned on the viewer's side.
    s->viewId = s->client->AllocateViewId();
    s->client->Instantiate("Ranger_0001", {0, 0, 0}, {1, 0, 0, 0}, 0, {s->viewId});
    s->client->AddStreamedView(s->viewId);
  }
  // Checked on the viewer's side: a role counts only once the manager has it in its active list.
  if (!until([&] { return manager.activeListPool.size() == std::size_t(kRemoteRoles); }))
    return state.SkipWithError("the remote roles did not all arrive");
  for (int i = 0; i < 120; ++i) frame(false);  // the snapshot buffers fill
  if (inMatch && !until([&] { return flow->phase() == match::MatchPhase::Round; }))
    return state.SkipWithError("the round did not start");
  if (recorded && recorder->state() != replay::MatchRecorder::State::Recording)
    return state.SkipWithError("the match is not being recorded");

  // Only the time returned by frame counts, so the work of the server and the 29 remote clients is
  // left out.
  for (auto _ : state) state.SetIterationTime(frame(true));
  state.counters["roles"] = double(manager.activeListPool.size());
  // A check that the streams really arrive. Roles spawn at the origin and walk at radius 10, so a
  // distance above 9 means a role has left its spawn point, with some room for interpolation
  // cutting inside the circle. The counter should match "roles".
  int moving = 0;  // shown on the streamed circle, not at the spawn point
  for (const auto& h : manager.activeListPool)
    if (engine::GameObject* o = h.Get(); o && glm::length(o->transform().position()) > 9.0f) ++moving;
  state.counters["on_circle"] = moving;
  if (recorded) {
    // An empty path counts as 0 bytes because file_size would throw on it, and the lower bound on
    // the time prevents a division by zero. The size must be read before the folder is removed.
    state.counters["file_bytes_per_s"] =
        double(recorder->file().empty() ? 0 : std::filesystem::file_size(recorder->file())) /
        std::max(1e-9, recorder->recordingTime());
    // With an error code, a failed removal does not throw and end the benchmark.
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }
}
// UseManualTime makes the library use the times given to SetIterationTime. It may call the
// function several times to settle the iteration count, and each call builds the server, the room
// and all clients afresh.
BENCHMARK(BM_FullRoomOverLoopback)->Arg(0)->Arg(1)->Arg(2)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
