// A room of 30 players firing the machine gun, on one core.
//
// - `RayShooterShot`: one shot on the shooter's client: the ray shooter's
//   cast against 29 other players' capsules, crates and the ground, the push,
//   "Damage" up the hit object, tracer and impact, and the room message the
//   shot becomes (rays, and the hit sent to its victim).
// - `RayShooterCast` and `BulletRayTest`: the same rays without the effects
//   and the room message, through the ray shooter and straight on a Bullet
//   world with the same shapes.
// - `FrameQuiet` and `FrameOthersFiring`: one 50 Hz client frame of that room
//   (29 copies of the others and this player's own body) without and with
//   the shots of the 29 others drawn: each fires once per 0.1 s fire clip,
//   so a frame draws a fifth of their shots, tracers included; the tracers
//   of earlier frames expire as they do in play.
#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "client/combat/combat_net.h"
#include "client/combat/rayshooter.h"
#include "client/session/machine_net_object_proxy.h"
#include "client/session/machine_net_proxy.h"
#include "engine/physics/character_controller.h"
#include "engine/physics/physics.h"
#include "engine/physics/physics_world.h"
#include "engine/runtime/engine.h"
#include "roomnet/network_view.h"

namespace {

using ferrox::combat::CombatNet;
using ferrox::combat::rayshooter;

constexpr int kPlayers = 30, kCrates = 40;
constexpr float kDt = 1.0f / 50;

engine::Vec3 PlayerAt(int i) {
  const float a = 6.2832f * i / kPlayers;
  return {20 * std::cos(a), 0, 20 * std::sin(a)};
}
engine::Vec3 CrateAt(int i) { return {-10.0f + (i % 8) * 2.5f, 0.5f, -6.0f + (i / 8) * 3.0f}; }
// Shot k of the benchmark: a slow sweep around the circle of players.
engine::Quat Aim(long k) { return engine::math::Euler(0, static_cast<float>(k % 360), 0); }

struct Room {
  engine::Engine eng;
  rayshooter* shooter = nullptr;
  std::vector<CombatNet*> copies;

  explicit Room(bool effects) {
    engine::PhysicsWorld::Of(eng);
    engine::Scene& s = eng.scene();
    engine::GameObject& ground = s.CreateObject("Ground");
    ground.transform().SetPosition({0, -0.5f, 0});
    ground.AddComponent<engine::BoxCollider>().size = {200, 1, 200};
    for (int i = 0; i < kCrates; ++i) {
      engine::GameObject& c = s.CreateObject("Crate");
      c.transform().SetPosition(CrateAt(i));
      c.AddComponent<engine::BoxCollider>().size = {1, 1, 1};
    }
    // Combat rides on the per-object machine bridges, which want the scene-wide one.
    s.CreateObject(ferrox::session::kMachineNetProxyName);
    engine::GameObject& tracer = s.CreateObject("tracer");
    tracer.SetActive(false);
    engine::GameObject& impact = s.CreateObject("impact");
    impact.SetActive(false);
    // The others' copies: a capsule and the combat relay each.
    for (int i = 1; i < kPlayers; ++i) {
      engine::GameObject& p = s.CreateObject("copy");
      p.transform().SetPosition(PlayerAt(i));
      p.AddComponent<engine::CharacterController>();
      p.AddComponent<roomnet::NetworkView>();
      p.AddComponent<ferrox::session::MachineNetObjectProxy>().LogMessageInfo = false;
      auto& net = p.AddComponent<CombatNet>();
      net.tracer = tracer.handle();
      copies.push_back(&net);
    }
    // This player: at the centre, its shooter at eye height.
    engine::GameObject& me = s.CreateObject("me");
    me.AddComponent<roomnet::NetworkView>();
    engine::GameObject& firer = s.CreateObject("RayFirer");
    firer.SetParent(&me, false);
    firer.transform().SetLocalPosition({0, 1.6f, 0});
    shooter = &firer.AddComponent<rayshooter>();
    shooter->inaccuracy = 0.02f;
    shooter->range = 100;
    if (effects) {
      shooter->tracer = tracer.handle();
      shooter->untaggedImpact = impact.handle();
      me.AddComponent<CombatNet>().rayfirer = firer.handle();
    }
    eng.Step(kDt);
  }
};

void RayShooterShot(benchmark::State& state) {
  Room room(true);
  long k = 0, hits = 0;
  for (auto _ : state) {
    room.shooter->transform().SetRotation(Aim(k++));
    hits += room.shooter->fire();
    // One shot per 0.1 s fire clip: the effects leave at the pace of play.
    state.PauseTiming();
    room.eng.Step(0.1f);
    state.ResumeTiming();
  }
  state.counters["hit share"] = static_cast<double>(hits) / static_cast<double>(k);
}

void RayShooterCast(benchmark::State& state) {
  Room room(false);
  long k = 0, hits = 0;
  for (auto _ : state) {
    room.shooter->transform().SetRotation(Aim(k++));
    hits += room.shooter->fire();
  }
  state.counters["hit share"] = static_cast<double>(hits) / static_cast<double>(k);
}

// The engine's own ray query with the same rays: what the shooter adds to it.
void EngineRaycast(benchmark::State& state) {
  Room room(false);
  std::mt19937 random(0x5eedu);
  std::uniform_real_distribution<float> spread(-0.02f, 0.02f);
  const engine::Vec3 eye(0, 1.6f, 0);
  long k = 0, hits = 0;
  engine::RaycastHit hit;
  for (auto _ : state) {
    const engine::Quat q = Aim(k++);
    const float u = spread(random), r = spread(random);
    const engine::Vec3 d =
        glm::normalize(q * engine::Vec3(0, 0, 1) + q * engine::Vec3(0, 1, 0) * u + q * engine::Vec3(1, 0, 0) * r);
    hits += engine::Physics::Raycast(eye, d, hit, 100, room.shooter->hitLayers);
  }
  state.counters["hit share"] = static_cast<double>(hits) / static_cast<double>(k);
}

// The same shapes and rays straight on Bullet, with the same per-ray spread
// draw and direction arithmetic.
void BulletRayTest(benchmark::State& state) {
  btDefaultCollisionConfiguration config;
  btCollisionDispatcher dispatcher(&config);
  btDbvtBroadphase broadphase;
  btCollisionWorld world(&dispatcher, &broadphase, &config);
  btBoxShape groundShape({100, 0.5f, 100}), crateShape({0.5f, 0.5f, 0.5f});
  btCapsuleShape capsule(0.5f, 1.0f);
  std::vector<std::unique_ptr<btCollisionObject>> objects;
  auto add = [&](btCollisionShape* shape, btVector3 at) {
    auto o = std::make_unique<btCollisionObject>();
    o->setCollisionShape(shape);
    o->setWorldTransform(btTransform(btQuaternion::getIdentity(), at));
    world.addCollisionObject(o.get());
    objects.push_back(std::move(o));
  };
  add(&groundShape, {0, -0.5f, 0});
  for (int i = 0; i < kCrates; ++i) {
    const engine::Vec3 c = CrateAt(i);
    add(&crateShape, {c.x, c.y, c.z});
  }
  for (int i = 1; i < kPlayers; ++i) {
    const engine::Vec3 p = PlayerAt(i);
    add(&capsule, {p.x, p.y + 1, p.z});
  }
  world.updateAabbs();
  std::mt19937 random(0x5eedu);
  std::uniform_real_distribution<float> spread(-0.02f, 0.02f);
  const btVector3 eye(0, 1.6f, 0);
  long k = 0, hits = 0;
  for (auto _ : state) {
    const engine::Quat q = Aim(k++);
    const engine::Vec3 fwd = q * engine::Vec3(0, 0, 1), up = q * engine::Vec3(0, 1, 0),
                       right = q * engine::Vec3(1, 0, 0);
    const float u = spread(random), r = spread(random);
    const engine::Vec3 d = glm::normalize(fwd + up * u + right * r) * 100.0f;
    const btVector3 to = eye + btVector3(d.x, d.y, d.z);
    btCollisionWorld::ClosestRayResultCallback ray(eye, to);
    world.rayTest(eye, to, ray);
    hits += ray.hasHit();
  }
  state.counters["hit share"] = static_cast<double>(hits) / static_cast<double>(k);
  for (auto& o : objects) world.removeCollisionObject(o.get());
}

void ClientFrame(benchmark::State& state, bool othersFiring) {
  Room room(true);
  long f = 0;
  const roomnet::MessageInfo info{};
  for (auto _ : state) {
    if (othersFiring) {
      for (std::size_t i = 0; i < room.copies.size(); ++i) {
        if ((i + f) % 5 != 0) continue;  // one shot per 0.1 s each
        CombatNet& c = *room.copies[i];
        const engine::Vec3 from = c.transform().position() + engine::Vec3(0, 1.6f, 0);
        const engine::Vec3 end = from + Aim(f + static_cast<long>(i)) * engine::Vec3(0, 0, 60);
        const engine::Value::Array shot{engine::Value(false), engine::Value(from),
                                        engine::Value(engine::Value::Array{end})};
        c.GetComponent<roomnet::NetworkView>()->Dispatch("rpc_d", {engine::Value("combatShot"), engine::Value(shot)},
                                                         info);
      }
    }
    room.eng.Step(kDt);
    ++f;
  }
  std::size_t drawn = 0;
  for (auto* c : room.copies) drawn += static_cast<std::size_t>(c->shotsSeen);
  state.counters["shots/frame"] = static_cast<double>(drawn) / static_cast<double>(f);
}

void FrameQuiet(benchmark::State& state) { ClientFrame(state, false); }
void FrameOthersFiring(benchmark::State& state) { ClientFrame(state, true); }

BENCHMARK(RayShooterShot)->Unit(benchmark::kMicrosecond);
BENCHMARK(RayShooterCast)->Unit(benchmark::kMicrosecond);
BENCHMARK(EngineRaycast)->Unit(benchmark::kMicrosecond);
BENCHMARK(BulletRayTest)->Unit(benchmark::kMicrosecond);
BENCHMARK(FrameQuiet)->Unit(benchmark::kMicrosecond);
BENCHMARK(FrameOthersFiring)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
