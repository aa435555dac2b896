// NetworkView and NetworkSession: two players, each with its own engine,
// session and room client, against an in-process room server.
#include "roomnet/network_view.h"

#include <gtest/gtest.h>

#include "engine/runtime/engine.h"
#include "engine/scene/game_object.h"
#include "engine/scene/transform.h"
#include "roomnet/network_session.h"
#include "tests/roomnet/engine/session_pair_fixture.h"

namespace roomnet {
namespace {

/// Streams its object's position.
class PositionSync : public engine::Cloneable<PositionSync, engine::Component>, public ViewObserver {
 public:
  // One method serves both directions, so the writing and the reading branch must handle the same
  // values in the same order: here a single Vec3.
  void OnSerializeView(ViewStream& s, const MessageInfo&) override {
    if (s.isWriting())
      s.SendNext(transform().position());
    else
      transform().SetPosition(s.ReceiveNext().AsVec3());
  }
};

/// Registers "hit" and remembers spawn notifications.
class Soldier : public engine::Cloneable<Soldier, engine::Behaviour> {
 public:
  float hp = 100;
  // Stays -1 until a "hit" arrives, so it cannot be mistaken for the actor numbers 1 and 2 used in
  // these tests.
  int lastSender = -1;
  int spawnedBy = -1;
  void Awake() override {
    // The view is dereferenced unchecked, so it has to be on the object before Awake runs; Player
    // therefore adds NetworkView ahead of Soldier.
    gameObject().GetComponent<NetworkView>()->RegisterRpc("hit",
                                                          [this](const engine::ParamArr& a, const MessageInfo& i) {
                                                            hp -= a.at(0).AsFloat();
                                                            lastSender = i.senderActor;
                                                          });
    RegisterMessage("OnNetworkInstantiate", [this](const engine::ParamArr& a) {
      // An argument that holds no MessageInfo gives an empty pointer, and spawnedBy then keeps its
      // -1.
      if (auto info = a.at(0).AsShared<MessageInfo>()) spawnedBy = info->senderActor;
    });
  }
};

// One side of the test. The session is built on the engine and the client on the session, so the
// members are declared in that order; destruction runs in reverse, and the client goes before the
// session it refers to.
struct Player {
  engine::Engine eng;
  NetworkSession session{eng};
  std::unique_ptr<RoomClient> client;
  engine::GameObjectHandle tmpl;

  explicit Player(const std::string& user) {
    RoomClientSettings s;
    s.userId = user;
    s.nickname = user;
    client = std::make_unique<RoomClient>(session, s);
    // Closes the loop: the client got the session as its listener, and the session now gets the
    // client to work through.
    session.SetClient(client.get());
    engine::GameObject& t = eng.scene().CreateObject("Soldier0001");
    auto& view = t.AddComponent<NetworkView>();
    view.Observe(t.AddComponent<PositionSync>());
    t.AddComponent<Soldier>();
    // The template stays in the scene as an inactive object. Its view id is 0, which is how
    // RemoteCopy tells it from a spawned object.
    t.SetActive(false);
    tmpl = t.handle();
    // The same object is registered twice under one name, once for spawns this player makes and
    // once for those that arrive from the other, so either player can take either part.
    session.AddSpawnTemplate("Soldier0001", t);
    session.AddRemoteTemplate("Soldier0001", t);
  }
};

// Supplies the two players as `a` and `b`. Player a enters the room first, so it is actor 1 and b
// is actor 2, the numbers the tests compare with.
class NetworkViewTest : public test::SessionPairFixture<Player> {
 protected:
  void SetUp() override {
    // A fatal assertion inside StartBoth only returns from StartBoth; this wrapper makes SetUp
    // stop too, so nothing is pumped with a half-made pair.
    ASSERT_NO_FATAL_FAILURE(StartBoth());
    Pump(10);
  }
  // Gives the first object whose view has a non-zero id, or null while none has arrived. Tests use
  // it with one spawned object at a time, since it does not choose between several.
  engine::GameObject* RemoteCopy(Player& p) {
    for (auto* o : p.eng.scene().FindObjectsOfType<NetworkView>())
      if (o->viewId() != 0) return &o->gameObject();
    return nullptr;
  }
};

TEST_F(NetworkViewTest, SpawnByNameReachesTheOtherPlayerWithIdsOwnerAndNotification) {
  // The prefix is set before the spawn because the spawned object has to carry it: both the own
  // view and the remote one are expected to show 2.
  a->client->SetLevelPrefix(2);
  engine::GameObject* mine =
      a->session.Instantiate("Soldier0001", {1, 2, 3}, engine::Quat(1, 0, 0, 0), 0, engine::ParamArr{engine::Value(5)});
  ASSERT_NE(mine, nullptr);
  auto* view = mine->GetComponent<NetworkView>();
  EXPECT_EQ(view->viewId(), 1001);
  EXPECT_TRUE(view->isMine());
  EXPECT_TRUE(view->isRuntimeInstantiated());
  // The spawning side gets the notification as well, at once and without a pumped frame, with
  // itself as the sender.
  EXPECT_EQ(mine->GetComponent<Soldier>()->spawnedBy, 1);
  ASSERT_TRUE(PumpUntil([&] { return RemoteCopy(*b) != nullptr; }));
  engine::GameObject* copy = RemoteCopy(*b);
  auto* remoteView = copy->GetComponent<NetworkView>();
  EXPECT_EQ(remoteView->viewId(), 1001);
  EXPECT_FALSE(remoteView->isMine());
  EXPECT_EQ(remoteView->ownerActor(), 1);
  EXPECT_EQ(remoteView->levelPrefix(), 2);
  EXPECT_EQ(view->levelPrefix(), 2);
  EXPECT_TRUE(copy->activeSelf());
  EXPECT_EQ(copy->GetComponent<Soldier>()->spawnedBy, 1);
  EXPECT_EQ(copy->transform().position(), engine::Vec3(1, 2, 3));
}

TEST_F(NetworkViewTest, RemoteCallsRunTheRegisteredMethodWithTheSender) {
  engine::GameObject* mine = a->session.Instantiate("Soldier0001", {}, engine::Quat(1, 0, 0, 0));
  ASSERT_TRUE(PumpUntil([&] { return RemoteCopy(*b) != nullptr; }));
  engine::GameObject* copy = RemoteCopy(*b);
  // The call is made on b's copy, not by the owner. With TargetGroup::All it runs on both sides:
  // a's soldier drops from 100 to 100 - 12.5 = 87.5 and notes actor 2, which is b.
  copy->GetComponent<NetworkView>()->Rpc("hit", TargetGroup::All, {engine::Value(12.5f)});
  ASSERT_TRUE(PumpUntil([&] { return mine->GetComponent<Soldier>()->hp < 100; }));
  EXPECT_FLOAT_EQ(mine->GetComponent<Soldier>()->hp, 87.5f);
  EXPECT_EQ(mine->GetComponent<Soldier>()->lastSender, 2);
  // The two sides need not run the call in the same frame, so b's copy gets a wait of its own.
  EXPECT_TRUE(PumpUntil([&] { return copy->GetComponent<Soldier>()->hp < 100; }));
}

TEST_F(NetworkViewTest, ObservedComponentsStreamFromTheOwnerOnly) {
  engine::GameObject* mine = a->session.Instantiate("Soldier0001", {}, engine::Quat(1, 0, 0, 0));
  ASSERT_TRUE(PumpUntil([&] { return RemoteCopy(*b) != nullptr; }));
  engine::GameObject* copy = RemoteCopy(*b);
  mine->transform().SetPosition({4, 5, 6});
  ASSERT_TRUE(PumpUntil([&] { return copy->transform().position() == engine::Vec3(4, 5, 6); }));
  // The copy's own position is never sent back.
  copy->transform().SetPosition({9, 9, 9});
  // Twenty frames of 10 ms give a wrongly returned position time to arrive; a check right after
  // the change would pass without proving anything.
  Pump(20);
  EXPECT_EQ(mine->transform().position(), engine::Vec3(4, 5, 6));
}

TEST_F(NetworkViewTest, DestroyRemovesTheObjectOnBothSides) {
  engine::GameObject* mine = a->session.Instantiate("Soldier0001", {}, engine::Quat(1, 0, 0, 0));
  ASSERT_TRUE(PumpUntil([&] { return RemoteCopy(*b) != nullptr; }));
  // Handles are kept instead of pointers because both objects are about to go, and only a handle
  // can still be asked whether its object lives.
  engine::GameObjectHandle copy = RemoteCopy(*b)->handle();
  engine::GameObjectHandle own = mine->handle();
  ASSERT_TRUE(a->session.Destroy(*mine));
  ASSERT_TRUE(PumpUntil([&] { return !copy.IsAlive() && !own.IsAlive(); }));
}

TEST_F(NetworkViewTest, PoolHandlersServeRemoteSpawnsAndTakeObjectsBack) {
  engine::GameObject& pooled = b->eng.scene().CreateObject("0001_remote");
  pooled.AddComponent<NetworkView>();
  pooled.SetActive(false);
  int served = 0;
  // Serves the spawn from the pooled object in place of the template. The ids from the record must
  // be put on its view; if that does not succeed, the result carries no object.
  b->session.SetRemoteSpawnHandler([&](const InstantiationRecord& rec, engine::GameObject*) {
    ++served;
    pooled.SetActive(true);
    return NetworkSession::SpawnResult{true, b->session.AssignNetworkIds(pooled, rec) ? &pooled : nullptr};
  });
  bool returned = false;
  // The removal handler hides the object and returns true, meaning it has taken the object over;
  // the session then leaves it alive, as the last check shows.
  b->session.SetRemoveHandler([&](engine::GameObject& o) {
    returned = &o == &pooled;
    o.SetActive(false);
    return true;
  });
  engine::GameObject* mine = a->session.Instantiate("Soldier0001", {}, engine::Quat(1, 0, 0, 0));
  ASSERT_TRUE(PumpUntil([&] { return served == 1; }));
  EXPECT_EQ(pooled.GetComponent<NetworkView>()->viewId(), 1001);
  EXPECT_EQ(b->session.FindView(1001), pooled.GetComponent<NetworkView>());
  a->session.Destroy(*mine);
  ASSERT_TRUE(PumpUntil([&] { return returned; }));
  // Removal has cleared the view's id, 1001 back to 0, so the pooled object no longer counts as
  // networked.
  EXPECT_EQ(pooled.GetComponent<NetworkView>()->viewId(), 0);
  // A few more frames, so that a destruction carried out later than the handler call would still
  // be noticed.
  Pump(5);
  EXPECT_TRUE(pooled.handle().IsAlive());  // kept, not destroyed
}

TEST_F(NetworkViewTest, SpawnFromATemplateObjectRegistersItAndNeedsAView) {
  engine::GameObject& crate = a->eng.scene().CreateObject("Crate");
  crate.AddComponent<NetworkView>();
  crate.SetActive(false);
  // The crate was never registered by hand: spawning from the object itself files it under its own
  // name, "Crate". The plain object below has no view, and its spawn yields null.
  ASSERT_NE(a->session.Instantiate(crate, {}, engine::Quat(1, 0, 0, 0)), nullptr);
  EXPECT_EQ(a->session.FindSpawnTemplate("Crate"), &crate);
  engine::GameObject& plain = a->eng.scene().CreateObject("Plain");
  EXPECT_EQ(a->session.Instantiate(plain, {}, engine::Quat(1, 0, 0, 0)), nullptr);
}

TEST_F(NetworkViewTest, LeavingTheRoomRemovesNetworkedObjects) {
  a->session.Instantiate("Soldier0001", {}, engine::Quat(1, 0, 0, 0));
  ASSERT_TRUE(PumpUntil([&] { return RemoteCopy(*b) != nullptr; }));
  engine::GameObjectHandle copy = RemoteCopy(*b)->handle();
  // Only b leaves, and a never destroys its soldier, so the copy has to go through b's own
  // clean-up.
  b->client->LeaveRoom();
  ASSERT_TRUE(PumpUntil([&] { return !copy.IsAlive(); }));
}

}  // namespace
}  // namespace roomnet
