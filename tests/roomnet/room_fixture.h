// In-process room server and clients over loopback ENet, pumped frame by
// frame with one manual clock shared by all of them.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "room/room.pb.h"
#include "roomnet/room_client.h"
#include "services/room/room_server.h"

namespace roomtest {

using namespace roomnet;

// One received remote call, copied whole so that tests can look at it after the callback has
// returned.
struct Call {
  std::string method;
  ValueList args;
  MessageInfo info;
};

/// Records every callback as a short text plus its data.
struct Recorder : RoomListener {
  // Callbacks in order of arrival. Some texts carry data after a colon, such as "PlayerEntered:2".
  // Stream reads and writes add nothing here.
  std::vector<std::string> events;
  // Shared by the three room failure callbacks and never reset, so it tells about the latest
  // failure only; the event text says which one it was.
  ErrorCode lastCode = ErrorCode::Ok;
  std::string lastMessage;
  DisconnectCause lastCause = DisconnectCause::None;
  std::vector<Call> calls;
  std::vector<InstantiationRecord> spawns;
  std::vector<int> destroyed;  ///< instantiation ids
  std::vector<std::pair<int, ValueList>> streamsRead;
  std::vector<FriendInfo> friends;
  // Left empty, the client's views write nothing; a test sets it to supply stream values.
  std::function<void(int, StreamBuffer&)> writer;
  std::vector<std::pair<int, int>> ownershipRequests;  ///< view, requester

  void Add(std::string e) { events.push_back(std::move(e)); }
  // Compares whole texts: Has("PlayerEntered") does not find "PlayerEntered:2".
  bool Has(const std::string& e) const { return std::find(events.begin(), events.end(), e) != events.end(); }
  int Count(const std::string& e) const { return int(std::count(events.begin(), events.end(), e)); }

  void OnConnectedToService() override { Add("ConnectedToService"); }
  void OnConnectedToMaster() override { Add("ConnectedToMaster"); }
  void OnDisconnected(DisconnectCause c) override {
    // A lost connection reports through more than one callback, and each overwrites the same
    // field; the last one stands.
    lastCause = c;
    Add("Disconnected");
  }
  void OnConnectionFail(DisconnectCause c) override {
    lastCause = c;
    Add("ConnectionFail");
  }
  void OnFailedToConnect(DisconnectCause c) override {
    lastCause = c;
    Add("FailedToConnect");
  }
  void OnCustomAuthenticationFailed(const std::string& m) override {
    lastMessage = m;
    Add("CustomAuthenticationFailed");
  }
  void OnMaxUsersReached() override { Add("MaxUsersReached"); }
  void OnJoinedLobby() override { Add("JoinedLobby"); }
  void OnLeftLobby() override { Add("LeftLobby"); }
  void OnReceivedRoomList() override { Add("RoomList"); }
  void OnReceivedRoomListUpdate() override { Add("RoomListUpdate"); }
  void OnCreatedRoom() override { Add("CreatedRoom"); }
  void OnCreateRoomFailed(ErrorCode c, const std::string& m) override {
    lastCode = c;
    lastMessage = m;
    Add("CreateRoomFailed");
  }
  void OnJoinRoomFailed(ErrorCode c, const std::string& m) override {
    lastCode = c;
    lastMessage = m;
    Add("JoinRoomFailed");
  }
  void OnRandomJoinFailed(ErrorCode c, const std::string& m) override {
    lastCode = c;
    lastMessage = m;
    Add("RandomJoinFailed");
  }
  void OnJoinedRoom() override { Add("JoinedRoom"); }
  void OnLeftRoom() override { Add("LeftRoom"); }
  void OnPlayerEntered(const RoomPlayer& p) override { Add("PlayerEntered:" + std::to_string(p.actorNumber)); }
  void OnPlayerLeft(const RoomPlayer& p) override { Add("PlayerLeft:" + std::to_string(p.actorNumber)); }
  void OnMasterClientSwitched(const RoomPlayer& p) override { Add("MasterSwitched:" + std::to_string(p.actorNumber)); }
  void OnRoomPropertiesChanged(const Properties&) override { Add("RoomProps"); }
  void OnPlayerPropertiesChanged(const RoomPlayer& p, const Properties&) override {
    Add("PlayerProps:" + std::to_string(p.actorNumber));
  }
  void OnFriendListUpdated(const std::vector<FriendInfo>& f) override {
    friends = f;
    Add("FriendList");
  }
  void OnOwnershipRequest(int view, const RoomPlayer& p) override {
    ownershipRequests.push_back({view, p.actorNumber});
    Add("OwnershipRequest");
  }
  void OnOwnershipChanged(int view, int owner, int) override {
    // The view comes first, then the new owner: view 1001 going to actor 2 reads
    // "OwnershipChanged:1001:2".
    Add("OwnershipChanged:" + std::to_string(view) + ":" + std::to_string(owner));
  }
  void OnInstantiate(const InstantiationRecord& r) override {
    spawns.push_back(r);
    Add("Instantiate:" + r.templateName);
  }
  void OnDestroy(int id, const std::vector<int>&) override {
    // Only the instantiation id is kept; the list that comes with it is ignored.
    destroyed.push_back(id);
    Add("Destroy:" + std::to_string(id));
  }
  void OnRemoteCall(const std::string& m, const ValueList& a, const MessageInfo& i) override {
    calls.push_back({m, a, i});
    Add("Call:" + m);
  }
  void OnSerializeWrite(int view, StreamBuffer& b) override {
    if (writer) writer(view, b);
  }
  void OnSerializeRead(int view, StreamBuffer& b, const MessageInfo&) override {
    streamsRead.push_back({view, b.values()});
  }
};

// A client together with its recorder. The client is built on `rec`, so `rec` is declared first
// and outlives it. Through the arrow operator, c->X() reaches the client while c.rec reaches what
// it reported.
struct TestClient {
  Recorder rec;
  std::unique_ptr<RoomClient> client;
  RoomClient* operator->() { return client.get(); }
};

// Owns the server, the clients and the clock. A test may change `settings` or `auth`, then calls
// StartServer, and only then connects clients; SetUp starts nothing so that there is room for
// those changes.
class RoomFixture : public ::testing::Test {
 protected:
  roomserver::RoomServerSettings settings;
  // Declared before the clients, so at the end of a test the clients are destroyed first.
  std::unique_ptr<roomserver::RoomServer> server;
  // Each client is held by pointer because tests keep TestClient references, and each RoomClient
  // refers to its recorder; growing the vector must not move them.
  std::vector<std::unique_ptr<TestClient>> clients;
  std::int64_t now = 100000;
  std::vector<std::string> serverLog;
  std::unique_ptr<roomserver::Authenticator> auth;  ///< taken by the next StartServer (none: every login is accepted)

  void SetUp() override {
    settings.host = "127.0.0.1";
    // Port 0 lets the system choose a free port, so test processes running in parallel do not
    // collide. Address() asks the server for the real one.
    settings.port = 0;
    // A fixed seed keeps the server's random choices from depending on a seed that differs between
    // runs.
    settings.randomSeed = 7;
  }

  void StartServer() {
    // The authenticator is moved into the server, so `auth` is empty afterwards and has to be set
    // again for another start.
    server = std::make_unique<roomserver::RoomServer>(
        settings, [this](LogLevel, std::string_view t) { serverLog.emplace_back(t); }, std::move(auth));
    ASSERT_TRUE(server->Start());
  }

  // Needs a started server: before StartServer there is no server object to ask for its port.
  std::string Address() const { return "127.0.0.1:" + std::to_string(server->port()); }

  /// One frame of `stepMs` for the server and every client.
  void Pump(int frames = 1, int stepMs = 5) {
    // Time moves only here. With the defaults, one frame is 5 ms and 200 frames are one second,
    // however long the test really takes.
    for (int i = 0; i < frames; ++i) {
      now += stepMs;
      server->Service(now);
      for (auto& c : clients) c->client->Service(now);
      // The second service, at the same clock value, lets the server take up what the clients have
      // just sent without waiting for the next frame.
      server->Service(now);
    }
  }

  // Tests the condition before each frame, so one that already holds costs no time, and once more
  // after the last. The defaults allow 400 frames of 5 ms, two seconds of manual time.
  bool PumpUntil(const std::function<bool()>& done, int maxFrames = 400, int stepMs = 5) {
    for (int i = 0; i < maxFrames; ++i) {
      if (done()) return true;
      Pump(1, stepMs);
    }
    return done();
  }

  /// Pumps a few frames so that anything in flight arrives.
  void Settle() { Pump(20); }

  // Makes a client without connecting it, for tests that watch the connecting itself. An empty
  // nick becomes "nick-" and the user id, so "u1" is called "nick-u1".
  TestClient& NewClient(const std::string& userId, const std::string& nick = "", AuthValues authValues = {}) {
    auto c = std::make_unique<TestClient>();
    RoomClientSettings s;
    s.userId = userId;
    s.nickname = nick.empty() ? "nick-" + userId : nick;
    s.auth = std::move(authValues);
    c->client = std::make_unique<RoomClient>(c->rec, s);
    clients.push_back(std::move(c));
    return *clients.back();
  }

  // Returns once the client is on the master but in no room. EXPECT is used because the fatal
  // ASSERT macros need a function that returns void, so after a failure the caller still gets the
  // client.
  TestClient& Connect(const std::string& userId, const std::string& appVersion = "1.46") {
    TestClient& c = NewClient(userId);
    EXPECT_TRUE(c->Connect(Address(), appVersion));
    EXPECT_TRUE(PumpUntil([&] { return c->clientState() == ClientState::ConnectedToMaster; })) << userId;
    return c;
  }

  // The first client to name a room creates it and later ones join it, so several calls with one
  // name bring their clients together. `options` therefore matter to the call that creates the
  // room.
  TestClient& InRoom(const std::string& userId, const std::string& room, const RoomOptions& options = {}) {
    TestClient& c = Connect(userId);
    EXPECT_TRUE(c->JoinOrCreateRoom(room, options));
    EXPECT_TRUE(PumpUntil([&] { return c->inRoom(); })) << userId << " into " << room;
    // The client may be in the room before the others have heard of it; settling lets those
    // notices arrive before the test goes on.
    Settle();
    return c;
  }
};

}  // namespace roomtest
