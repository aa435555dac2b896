// A match-sized physics frame: 30 character controllers walking, 100 rigid
// crates kept awake (five get a hop each frame), 300 ray casts (ten per
// controller). `EngineFrame` runs it through the engine (behaviours,
// components, Engine::Step with one 50 Hz fixed step); `BulletFrame` does the
// same work straight on a Bullet world: the same shapes, one depenetration
// test and three capsule sweeps per move, the same rays, one world step.
#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>

#include <cmath>
#include <memory>
#include <vector>

#include "engine/physics/character_controller.h"
#include "engine/physics/physics.h"
#include "engine/physics/physics_world.h"
#include "engine/physics/rigidbody.h"
#include "engine/runtime/engine.h"

namespace {

constexpr int kControllers = 30, kCrates = 100, kRaysEach = 10;
constexpr float kDt = 1.0f / 50;

engine::Vec3 CratePosition(int i) {
  return {-20.0f + (i % 10) * 2.0f, 0.5f + (i / 10) % 2 * 1.5f, 10.0f + (i / 10) * 2.0f};
}
engine::Vec3 WalkerStart(int i) { return {-30.0f + i * 2.0f, 0.08f, -10.0f}; }
// Walk direction and ray directions of walker i on frame f.
engine::Vec3 Walk(int i, long f) {
  const float a = 0.05f * f + i;
  return {4 * std::cos(a), -2, 4 * std::sin(a)};
}
engine::Vec3 RayDir(int k, long f) {
  const float a = 0.6283f * k + 0.01f * f;
  return {std::cos(a), -0.3f, std::sin(a)};
}

class Walker : public engine::Behaviour {
 public:
  int id = 0;
  long frame = 0;
  int hits = 0;
  engine::CharacterController* cc = nullptr;
  void Update() override {
    cc->Move(Walk(id, frame) * kDt);
    const engine::Vec3 eye = transform().position() + engine::Vec3(0, 1.6f, 0);
    engine::RaycastHit hit;
    for (int k = 0; k < kRaysEach; ++k) hits += engine::Physics::Raycast(eye, RayDir(k, frame), hit, 50);
    ++frame;
  }
};

void EngineFrame(benchmark::State& state) {
  engine::Engine eng;
  auto& s = eng.scene();
  engine::GameObject& ground = s.CreateObject("Ground");
  ground.transform().SetPosition({0, -0.5f, 0});
  ground.AddComponent<engine::BoxCollider>().size = {200, 1, 200};
  std::vector<engine::Rigidbody*> crates;
  for (int i = 0; i < kCrates; ++i) {
    engine::GameObject& c = s.CreateObject("Crate");
    c.transform().SetPosition(CratePosition(i));
    c.AddComponent<engine::BoxCollider>();
    crates.push_back(&c.AddComponent<engine::Rigidbody>());
  }
  std::vector<Walker*> walkers;
  for (int i = 0; i < kControllers; ++i) {
    engine::GameObject& p = s.CreateObject("Player");
    p.transform().SetPosition(WalkerStart(i));
    auto& cc = p.AddComponent<engine::CharacterController>();
    auto& w = p.AddComponent<Walker>();
    w.id = i;
    w.cc = &cc;
    walkers.push_back(&w);
  }
  long f = 0;
  for (int i = 0; i < 100; ++i) eng.Step(kDt);  // settle
  for (auto _ : state) {
    for (int k = 0; k < 5; ++k) crates[(f * 5 + k) % kCrates]->SetVelocity({0, 3, 0});
    ++f;
    eng.Step(kDt);
  }
  int hits = 0;
  for (auto* w : walkers) hits += w->hits;
  state.counters["hits/frame"] = static_cast<double>(hits) / (state.iterations() + 100);
}

// --- the same on Bullet alone ---------------------------------------------

struct Closest : btCollisionWorld::ClosestConvexResultCallback {
  Closest(const btCollisionObject* self, btVector3 a, btVector3 b) : ClosestConvexResultCallback(a, b), self(self) {}
  bool needsCollision(btBroadphaseProxy* p) const override {
    const auto* o = static_cast<const btCollisionObject*>(p->m_clientObject);
    return o != self && o->hasContactResponse();
  }
  btScalar addSingleResult(btCollisionWorld::LocalConvexResult& r, bool world) override {
    const btVector3 n =
        world ? r.m_hitNormalLocal : r.m_hitCollisionObject->getWorldTransform().getBasis() * r.m_hitNormalLocal;
    if (n.dot(dir) >= -1e-4f) return m_closestHitFraction;
    return ClosestConvexResultCallback::addSingleResult(r, true);
  }
  const btCollisionObject* self;
  btVector3 dir{0, 0, 0};
};

struct Pen : btCollisionWorld::ContactResultCallback {
  explicit Pen(const btCollisionObject* self) : self(self) {}
  bool needsCollision(btBroadphaseProxy* p) const override {
    return static_cast<const btCollisionObject*>(p->m_clientObject) != self;
  }
  btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper*, int, int,
                           const btCollisionObjectWrapper*, int, int) override {
    if (cp.getDistance() < deepest) deepest = cp.getDistance();
    return 0;
  }
  const btCollisionObject* self;
  float deepest = 0;
};

void BulletFrame(benchmark::State& state) {
  btDefaultCollisionConfiguration config;
  btCollisionDispatcher dispatcher(&config);
  btDbvtBroadphase broadphase;
  btSequentialImpulseConstraintSolver solver;
  btDiscreteDynamicsWorld world(&dispatcher, &broadphase, &solver, &config);
  world.setGravity({0, -9.81f, 0});
  btBoxShape groundShape({100, 0.5f, 100});
  btCollisionObject ground;
  ground.setCollisionShape(&groundShape);
  ground.setWorldTransform(btTransform(btQuaternion::getIdentity(), {0, -0.5f, 0}));
  world.addCollisionObject(&ground, btBroadphaseProxy::StaticFilter,
                           btBroadphaseProxy::AllFilter ^ btBroadphaseProxy::StaticFilter);
  btBoxShape crateShape({0.5f, 0.5f, 0.5f});
  btVector3 inertia;
  crateShape.calculateLocalInertia(1, inertia);
  std::vector<std::unique_ptr<btRigidBody>> crates;
  for (int i = 0; i < kCrates; ++i) {
    const engine::Vec3 p = CratePosition(i);
    btRigidBody::btRigidBodyConstructionInfo info(1, nullptr, &crateShape, inertia);
    info.m_startWorldTransform = btTransform(btQuaternion::getIdentity(), {p.x, p.y, p.z});
    crates.push_back(std::make_unique<btRigidBody>(info));
    world.addRigidBody(crates.back().get());
  }
  btCapsuleShape capsule(0.5f, 1);
  std::vector<std::unique_ptr<btCollisionObject>> walkers;
  std::vector<btVector3> pos;
  for (int i = 0; i < kControllers; ++i) {
    const engine::Vec3 p = WalkerStart(i);
    pos.emplace_back(p.x, p.y, p.z);
    auto o = std::make_unique<btCollisionObject>();
    o->setCollisionShape(&capsule);
    o->setCollisionFlags(btCollisionObject::CF_KINEMATIC_OBJECT);
    o->setActivationState(DISABLE_DEACTIVATION);
    o->setWorldTransform(btTransform(btQuaternion::getIdentity(), pos.back() + btVector3(0, 1, 0)));
    world.addCollisionObject(o.get(), btBroadphaseProxy::KinematicFilter,
                             btBroadphaseProxy::AllFilter ^ btBroadphaseProxy::StaticFilter);
    walkers.push_back(std::move(o));
  }
  const float skin = 0.08f;
  auto sweep = [&](int i, btVector3 move) {
    const float len = move.length();
    if (len < 1e-5f) return;
    const btVector3 dir = move / len;
    const float reach = len + skin;
    const btVector3 from = pos[i] + btVector3(0, 1, 0);
    Closest cb(walkers[i].get(), from, from + dir * reach);
    cb.dir = dir;
    world.convexSweepTest(&capsule, btTransform(btQuaternion::getIdentity(), from),
                          btTransform(btQuaternion::getIdentity(), from + dir * reach), cb, 0);
    const float at = cb.hasHit() ? cb.m_closestHitFraction * reach : reach;
    pos[i] += dir * std::min(len, std::max(0.0f, at - skin));
  };
  long f = 0;
  int hits = 0;
  auto frame = [&] {
    for (int k = 0; k < 5; ++k) {
      btRigidBody* b = crates[(f * 5 + k) % kCrates].get();
      b->setLinearVelocity({0, 3, 0});
      b->activate(true);
    }
    for (int i = 0; i < kControllers; ++i) {
      const engine::Vec3 d = Walk(i, f) * kDt;
      Pen pen(walkers[i].get());
      world.contactTest(walkers[i].get(), pen);
      sweep(i, {0, 0.3f, 0});
      sweep(i, {d.x, 0, d.z});
      sweep(i, {0, -0.3f + d.y, 0});
      walkers[i]->setWorldTransform(btTransform(btQuaternion::getIdentity(), pos[i] + btVector3(0, 1, 0)));
      world.updateSingleAabb(walkers[i].get());
      const btVector3 eye = pos[i] + btVector3(0, 1.6f, 0);
      for (int k = 0; k < kRaysEach; ++k) {
        const engine::Vec3 r = glm::normalize(RayDir(k, f)) * 50.0f;
        btCollisionWorld::ClosestRayResultCallback ray(eye, eye + btVector3(r.x, r.y, r.z));
        world.rayTest(eye, eye + btVector3(r.x, r.y, r.z), ray);
        hits += ray.hasHit();
      }
    }
    world.stepSimulation(kDt, 0);
    ++f;
  };
  for (int i = 0; i < 100; ++i) frame();
  for (auto _ : state) frame();
  state.counters["hits/frame"] = static_cast<double>(hits) / (state.iterations() + 100);
  for (auto& c : crates) world.removeRigidBody(c.get());
  for (auto& w : walkers) world.removeCollisionObject(w.get());
  world.removeCollisionObject(&ground);
}

BENCHMARK(EngineFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BulletFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
