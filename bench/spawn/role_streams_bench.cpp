// A client in a full room: 29 remote roles streaming at 20 Hz, shown at 60
// frames per second. One iteration is one frame: the streams due this frame
// (29 x 20 / 60, spread over the frames) are read through the session as the
// room client hands them over — a RoleNetSync transform and the role
// machine's two synchronised variables — and then every remote role is
// interpolated and its hit points and stance applied to its body. The CPU time per iteration is the cost per frame
// (goal: under 0.3 ms on one core).
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include <nlohmann/json.hpp>

#include "client/combat/playercontroller.h"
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
#include "roomnet/engine_value.h"
#include "roomnet/network_session.h"

namespace {

using namespace ferrox;

constexpr int kRemoteRoles = 29;
constexpr int kSendRate = 20;
constexpr int kFrameRate = 60;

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
      view.Observe(sync);
      view.Observe(vars);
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
    now = 100000 + frame * 1000 / kFrameRate;
    // The streams due this frame, each role every third frame on average.
    const std::int64_t due = frame * perSecond / kFrameRate - (frame - 1) * perSecond / kFrameRate;
    for (std::int64_t k = 0; k < due; ++k) {
      const int i = int((frame * perSecond / kFrameRate + k) % kRemoteRoles);
      const float t = float(now) / 1000.0f;
      roomnet::StreamBuffer buf;
      buf.Reset({roomnet::Value(roomnet::Vec3{float(i) + t, 0, t * 0.5f}), roomnet::Value(roomnet::Quat{1, 0, 0, 0}),
                 roomnet::Value(int(frame / 30 % 2)), roomnet::Value(900.0f)});
      room.session.OnSerializeRead(room.viewIds[std::size_t(i)], buf,
                                   roomnet::MessageInfo{2 + i, now, room.viewIds[std::size_t(i)]});
    }
    for (spawn::RoleNetSync* r : room.roles) r->Interpolate(now);
    // What Update does after interpolating: the streamed variables onto the body.
    for (spawn::RoleNetSync* r : room.roles) r->ApplyStreamedState();
  }
}
BENCHMARK(BM_RemoteRolesFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
