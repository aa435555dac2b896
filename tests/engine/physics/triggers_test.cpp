/*
 * Drives the physics engine frame by frame and checks which enter, stay and exit notices each side
 * of a contact gets. Every test attaches a Listener, runs simulated frames, then compares the
 * listener's log or counters with the expected sequence. Notices come by two routes, virtual hooks
 * and messages registered by name, and both write to one log, so their relative order is tested
 * too. Stay notices are only counted, since their number depends on how long the overlap lasts.
 */
#include <gtest/gtest.h>

#include "physics_fixture.h"

namespace engine::testing {
namespace {

// Records trigger hooks and the physics messages its object receives.
class Listener : public Behaviour {
 public:
  std::vector<std::string> log;
  void Awake() override {
    RegisterMessage("OnTriggerStay", [this](const ParamArr&) { ++stayMessages; });
    // m is captured by value as a pointer to a string literal, so it stays valid when the handler
    // runs long after this loop has ended.
    for (const char* m : {"OnTriggerEnter", "OnTriggerExit", "OnCollisionEnter", "OnCollisionExit"})
      RegisterMessage(m, [this, m](const ParamArr& a) {
        GameObject* o = a.at(0).AsObject().Get();
        log.push_back(std::string("msg ") + m + " " + (o ? o->name() : "?"));
      });
  }
  void OnTriggerEnter(Collider& c) override { log.push_back("enter " + c.gameObject().name()); }
  void OnTriggerExit(Collider& c) override { log.push_back("exit " + c.gameObject().name()); }
  void OnTriggerStay(Collider&) override { ++stays; }
  int stays = 0;
  int stayMessages = 0;
};

using TriggersTest = PhysicsFixture;

TEST_F(TriggersTest, ControllerEntersStaysAndLeavesAVolume) {
  Ground();
  GameObject& zone = eng.scene().CreateObject("Zone");
  zone.transform().SetPosition({0, 1, 5});
  Deferred<BoxCollider>(zone, [](BoxCollider& b) {
    b.size = {4, 2, 2};
    b.isTrigger = true;
  });
  Listener& inZone = zone.AddComponent<Listener>();
  CharacterController& cc = Controller({0, 0.1f, 0});
  Listener& inPlayer = cc.gameObject().AddComponent<Listener>();
  Settle(cc);
  EXPECT_TRUE(inZone.log.empty());
  // At 50 frames per second, crossing the two units of depth at speed 2 takes about 50 frames,
  // which leaves a wide margin over the 20 stays required below.
  MoveFrames(cc, {0, -1, 2}, 150);  // walks from z 0 to 6 through the volume (4..6 reached), on to 6
  MoveFrames(cc, {0, -1, 3}, 100);  // and out beyond it
  EXPECT_EQ(inZone.log, (std::vector<std::string>{"enter Player", "msg OnTriggerEnter Player", "exit Player",
                                                  "msg OnTriggerExit Player"}));
  EXPECT_EQ(inPlayer.log,
            (std::vector<std::string>{"enter Zone", "msg OnTriggerEnter Zone", "exit Zone", "msg OnTriggerExit Zone"}));
  EXPECT_GT(inZone.stays, 20);
  EXPECT_EQ(inZone.stays, inPlayer.stays);
  EXPECT_EQ(inZone.stays, inZone.stayMessages);
}

TEST_F(TriggersTest, FallingBodyReportsCollisionEnterAndExitWhenLifted) {
  GameObject& g = Ground();
  Listener& ground = g.AddComponent<Listener>();
  GameObject& crate = Box("Crate", {0, 1, 0}, {1, 1, 1});
  Rigidbody& rb = crate.AddComponent<Rigidbody>();
  Listener& onCrate = crate.AddComponent<Listener>();
  eng.RunFrames(50, 50);
  EXPECT_EQ(onCrate.log, (std::vector<std::string>{"msg OnCollisionEnter Ground"}));
  EXPECT_EQ(ground.log, (std::vector<std::string>{"msg OnCollisionEnter Crate"}));
  rb.SetVelocity({0, 8, 0});
  eng.RunFrames(5, 50);
  EXPECT_EQ(onCrate.log.back(), "msg OnCollisionExit Ground");
}

TEST_F(TriggersTest, ADestroyedVolumeSendsNothingMore) {
  GameObject& zone = Box("Zone", {0, 0, 0}, {4, 4, 4});
  // Box has already set up the collider, so the changed flag is followed by Refresh; the first
  // test sets its fields inside Deferred instead.
  zone.GetComponent<BoxCollider>()->isTrigger = true;
  zone.GetComponent<BoxCollider>()->Refresh();
  GameObject& ball = Box("Ball", {0, 0, 0}, {1, 1, 1});
  Rigidbody& rb = ball.AddComponent<Rigidbody>();
  // Without gravity the ball stays inside the volume, so falling out of it cannot produce an exit
  // entry.
  rb.useGravity = false;
  Listener& l = ball.AddComponent<Listener>();
  eng.RunFrames(3, 50);
  ASSERT_EQ(l.log.front(), "enter Zone");
  Destroy(zone);
  eng.RunFrames(3, 50);
  EXPECT_EQ(l.log.size(), 2u);  // the enter hook and its message only
}

}  // namespace
}  // namespace engine::testing
