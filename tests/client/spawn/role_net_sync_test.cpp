// RoleNetSync on its own: what it shows of a stream, frame by frame.
#include "client/spawn/role_net_sync.h"

#include <gtest/gtest.h>

#include "engine/runtime/engine.h"
#include "engine/scene/game_object.h"
#include "engine/scene/scene.h"

namespace ferrox::spawn {
namespace {

// The members initialise in declaration order: `o` is made in the scene of `eng` and `sync` is
// added to `o`, so the three must stay in this order.
struct Shown {
  engine::Engine eng;
  engine::GameObject& o = eng.scene().CreateObject("0001_remote");
  RoleNetSync& sync = o.AddComponent<RoleNetSync>();

  void Receive(std::int64_t t, engine::Vec3 p) {
    roomnet::ViewStream s(false, {engine::Value(p), engine::Value(engine::Quat(1, 0, 0, 0))});
    sync.OnSerializeView(s, roomnet::MessageInfo{2, t, 2001});
  }
  // Takes the server's time, not the time shown: the sync shows what was 100 ms earlier, so
  // callers add 100 to the moment they want to see.
  float XAt(std::int64_t serverNow) {
    sync.Interpolate(serverNow);
    return o.transform().position().x;
  }
};

TEST(RoleNetSync, SlidesAlongSmallStepsButJumpsAcrossATeleport) {
  Shown s;
  s.Receive(1000, {0, 0, 0});
  s.Receive(1050, {0.1f, 0, 0});
  s.Receive(1100, {0.2f, 0, 0});
  EXPECT_NEAR(s.XAt(1075 + 100), 0.15f, 1e-4f) << "100 ms back, between two states";
  // A respawn 40 m away: shown there at once, not slid over 100 ms.
  s.Receive(1150, {40, 0, 0});
  // Shows time 1110, between the states at 1100 and 1150. Sliding would give 0.2 + 39.8 * 10 / 50
  // = 8.16; the jump left only the newest state, which is held even before its own time.
  EXPECT_FLOAT_EQ(s.XAt(1150 + 100 - 40), 40.0f);
  EXPECT_EQ(s.sync.snapshots().size(), 1u);
  s.Receive(1200, {40.1f, 0, 0});
  EXPECT_NEAR(s.XAt(1175 + 100), 40.05f, 1e-4f) << "and interpolated from there on";
}

TEST(RoleNetSync, IgnoresStreamsOfTheWrongShapeOrWithNoUsableRotation) {
  Shown s;
  s.Receive(1000, {1, 0, 0});
  const std::vector<engine::ParamArr> bad = {
      {},
      {engine::Value(engine::Vec3(5, 0, 0))},
      {engine::Value("x"), engine::Value(engine::Quat(1, 0, 0, 0))},
      {engine::Value(engine::Vec3(5, 0, 0)), engine::Value(engine::Quat(0, 0, 0, 0))},
      {engine::Value(engine::Vec3(std::nanf(""), 0, 0)), engine::Value(engine::Quat(1, 0, 0, 0))},
  };
  std::int64_t t = 1000;
  for (const auto& values : bad) {
    roomnet::ViewStream stream(false, values);
    // The time still rises by 50 for each stream, so none can be refused as late: only the
    // contents can be the reason.
    s.sync.OnSerializeView(stream, roomnet::MessageInfo{2, t += 50, 2001});
  }
  EXPECT_EQ(s.sync.snapshots().size(), 1u);
  EXPECT_FLOAT_EQ(s.XAt(5000), 1.0f);
}

}  // namespace
}  // namespace ferrox::spawn
