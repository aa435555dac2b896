#pragma once
// A real physics scene for tests: an engine stepped at the physics rate and
// helpers that place static boxes, ramps and bodies.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/physics/character_controller.h"
#include "engine/physics/physics.h"
#include "engine/physics/physics_world.h"
#include "engine/physics/rigidbody.h"
#include "engine/runtime/engine.h"

namespace engine::testing {

class PhysicsFixture : public ::testing::Test {
 protected:
  static constexpr float kDt = 1.0f / 50;

  Engine eng;
  PhysicsWorld& world = PhysicsWorld::Of(eng);

  /// A static box; its shape is built at the next step or query.
  GameObject& Box(std::string name, Vec3 center, Vec3 size, int layer = 0, Vec3 eulerDegrees = Vec3(0)) {
    GameObject& o = eng.scene().CreateObject(std::move(name));
    o.SetLayer(layer);
    o.transform().SetPosition(center);
    o.transform().SetEulerAngles(eulerDegrees);
    o.AddComponent<BoxCollider>().size = size;
    return o;
  }
  GameObject& Ground(float y = 0) { return Box("Ground", {0, y - 0.5f, 0}, {100, 1, 100}); }
  /// A component whose Awake and OnEnable wait until `set` has run.
  template <class T>
  T& Deferred(GameObject& o, const std::function<void(T&)>& set) {
    auto scope = eng.scene().DeferLifecycle();
    T& c = o.AddComponent<T>();
    set(c);
    return c;
  }
  CharacterController& Controller(Vec3 at, int layer = 0) {
    GameObject& o = eng.scene().CreateObject("Player");
    o.SetLayer(layer);
    o.SetTag("Player");
    o.transform().SetPosition(at);
    return o.AddComponent<CharacterController>();
  }
  /// Moves the controller by velocity * dt for `frames` frames of kDt.
  unsigned MoveFrames(CharacterController& cc, Vec3 velocity, int frames) {
    unsigned flags = 0;
    for (int i = 0; i < frames; ++i) {
      eng.Step(kDt);
      flags = cc.Move(velocity * kDt);
    }
    return flags;
  }
  /// Lets the controller settle on what is below it.
  void Settle(CharacterController& cc, int frames = 30) { MoveFrames(cc, {0, -5, 0}, frames); }
};

}  // namespace engine::testing
