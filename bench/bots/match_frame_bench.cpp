// A client's frame in a full match: the match scene loaded in a 30-player
// room of a real room server on loopback, this client's own role spawned by
// the scene and 29 other players' roles (14 on its side, 15 against)
// streamed at the room's rate while they walk small circles around the
// map, each firing its rifle about once a second (shots the client shows as
// tracers and sounds, and the bot hears). Measured per frame at 60 frames a second (only this client's service
// and engine step, not the others' or the server's):
//   BM_MatchFrame          the frame with nobody on the touch controls
//   BM_MatchFrameWithBot   the frame with MatchBotDriver driving the own role
//   BM_MatchBotUpdate      the driver's own Update alone, the world held still
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/combat/combat_net.h"
#include "client/session/role_managers.h"
#include "client/session/room_connection.h"
#include "client/spawn/side_choice.h"
#include "engine/core/log.h"
#include "engine/data/scene_library.h"
#include "engine/runtime/engine.h"
#include "engine/scene/game_object.h"
#include "engine/scene/scene.h"
#include "fsm/fsm.h"
#include "game/bots/match_bot_driver.h"
#include "game/game_types.h"
#include "roomnet/client_host.h"
#include "roomnet/room_client.h"
#include "services/room/room_server.h"

namespace {

using namespace ferrox;

constexpr int kOthers = 29;
constexpr int kFrameRate = 60;

// Another player: its role walks a circle of 3 m around `home`.
struct Other : roomnet::RoomListener {
  std::unique_ptr<roomnet::RoomClient> client;
  int index = 0;
  int viewId = 0;
  std::int64_t now = 0;
  engine::Vec3 home{0};
  engine::Vec3 At() const {
    const float a = float(now) / 2000.0f + float(index);
    return {home.x + 3 * std::cos(a), 0.05f, home.z + 3 * std::sin(a)};
  }
  /// A rifle shot towards the middle of the map, as CombatNet sends it.
  void Shoot() {
    const engine::Vec3 from = At() + engine::Vec3(0, 1.5f, 0);
    const engine::Vec3 end = from + 40.0f * glm::normalize(engine::Vec3(-from.x, 0, -from.z) + engine::Vec3(0.01f));
    const roomnet::ValueList shot = {
        roomnet::Value(false), roomnet::Value(roomnet::Vec3{from.x, from.y, from.z}),
        roomnet::Value(roomnet::ValueList{roomnet::Value(roomnet::Vec3{end.x, end.y, end.z})}),
        roomnet::Value("Rifle")};
    client->RemoteCall(viewId, "rpc_d", roomnet::TargetGroup::Others,
                       {roomnet::Value("combatShot"), roomnet::Value(shot)});
  }
  void OnSerializeWrite(int, roomnet::StreamBuffer& buf) override {
    const float a = float(now) / 2000.0f + float(index);
    const engine::Vec3 at = At();
    buf.Send(roomnet::Value(roomnet::Vec3{at.x, at.y, at.z}));
    buf.Send(roomnet::Value(roomnet::Quat{std::cos(a / 2), 0, std::sin(a / 2), 0}));
    buf.Send(roomnet::Value(0));
    buf.Send(roomnet::Value(1000.0f));
  }
};

class FullMatch {
 public:
  engine::Engine eng{{.dataPath = "/tmp/ferrox-match-frame-bench"}};
  game::MatchBotDriver* driver = nullptr;
  std::string error;

  explicit FullMatch(bool withBot) {
    engine::SetLogSink([](engine::LogLevel, std::string_view) {});
    game::RegisterGameTypes();
    roomserver::RoomServerSettings ss;
    ss.host = "127.0.0.1";
    ss.port = 0;
    m_server = std::make_unique<roomserver::RoomServer>(ss, nullptr);
    if (!m_server->Start()) {
      error = "the room server did not start";
      return;
    }
    const std::string address = "127.0.0.1:" + std::to_string(m_server->port());
    roomnet::RoomClientSettings cs;
    cs.userId = "u-bot";
    cs.nickname = "bot";
    m_conn = std::make_unique<session::RoomConnection>(eng, cs);
    m_host = std::make_shared<roomnet::ClientHost>(kOthers + 1);
    for (int i = 0; i < kOthers; ++i) {
      auto o = std::make_unique<Other>();
      o->index = i;
      roomnet::RoomClientSettings os;
      os.userId = "u-" + std::to_string(i);
      os.nickname = "p" + std::to_string(i);
      o->client = std::make_unique<roomnet::RoomClient>(*o, os, m_host);
      m_others.push_back(std::move(o));
    }
    if (!Setup(address, withBot)) return;
  }

  /// One frame; returns the seconds this client's own part took.
  double Frame() {
    m_now += 1000 / kFrameRate;
    ++m_frame;
    m_host->Service();
    for (auto& o : m_others) {
      o->now = m_now;
      if (m_firing && (m_frame + 7 * o->index) % kFrameRate == 0) o->Shoot();
      o->client->Service(m_now);
    }
    m_host->Flush();
    m_server->Service(m_now);
    const auto t0 = std::chrono::steady_clock::now();
    m_conn->Service(m_now);
    eng.Step(1.0f / kFrameRate);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }

  int Shown() {
    auto* g = session::GermanRoleManager::For(eng.scene());
    auto* a = session::AmmeriaRoleManager::For(eng.scene());
    return int((g ? g->activeListPool.size() : 0) + (a ? a->activeListPool.size() : 0));
  }

 private:
  bool Fail(std::string why) {
    error = std::move(why);
    return false;
  }
  bool Until(const std::function<bool()>& done) {
    for (int i = 0; i < 4000 && !done(); ++i) Frame();
    return done();
  }

  bool Setup(const std::string& address, bool withBot) {
    roomnet::RoomOptions options;
    options.maxPlayers = 30;
    if (!m_conn->Connect(address)) return Fail("no connect");
    for (auto& o : m_others) o->client->Connect(address, session::kRoomClientVersion);
    if (!Until([&] {
          for (auto& o : m_others)
            if (!o->client->isConnectedAndReady()) return false;
          return m_conn->client().isConnectedAndReady();
        }))
      return Fail("not all connected");
    m_conn->client().JoinOrCreateRoom("match", options);
    if (!Until([&] { return m_conn->client().inRoom(); })) return Fail("this client is not in the room");
    for (auto& o : m_others) o->client->JoinOrCreateRoom("match", options);
    if (!Until([&] {
          for (auto& o : m_others)
            if (!o->client->inRoom()) return false;
          return true;
        }))
      return Fail("not all in the room");
    for (auto& o : m_others) o->client->SetLocalPlayerProperties({{spawn::kTeamProperty, roomnet::Value("")}});

    engine::data::SceneLibrary library(std::string(FERROX_SOURCE_DIR) + "/game/scenes");
    engine::data::SceneBuildResult built;
    eng.RegisterScene("match", [&](engine::Scene& s) { built = library.Build(s, "match"); });
    eng.LoadScene("match");
    if (!built.errors.empty()) return Fail(built.errors.front());
    fsm::Fsm* spawner = eng.scene().Find("Spawn")->GetComponent<fsm::Fsm>();
    if (!Until([&] { return spawner->machine().ActiveStateName() == "InPlay"; })) return Fail("no own role");
    // The master (this client) hands out the sides; each other player then spawns its side's role.
    if (!Until([&] {
          for (auto& o : m_others)
            if (!spawn::PublishedSide(*o->client, o->client->actorNumber())) return false;
          return true;
        }))
      return Fail("not every player got a side");
    int germans = 0, americans = 0;
    for (auto& o : m_others) {
      const spawn::Side side = *spawn::PublishedSide(*o->client, o->client->actorNumber());
      // Germans about their half (south), Americans spread over the north and the middle.
      const int k = side == spawn::Side::German ? germans++ : americans++;
      const float x = -36 + 72 * float(k % 5) / 4, z = 8 + 12 * float(k / 5);
      o->home = side == spawn::Side::German ? engine::Vec3(x, 0, -z - 6) : engine::Vec3(x, 0, z - 10);
      o->viewId = o->client->AllocateViewId();
      const char* tmpl = side == spawn::Side::German ? "playerController_0000" : "playerController_0001";
      o->client->Instantiate(tmpl, {o->home.x, 0.05f, o->home.z}, {1, 0, 0, 0}, 0, {o->viewId});
      o->client->AddStreamedView(o->viewId);
    }
    if (!Until([&] { return Shown() == kOthers; })) return Fail("the other roles did not all arrive");
    for (int i = 0; i < 120; ++i) Frame();  // the snapshot buffers fill
    m_firing = true;
    if (withBot) {
      engine::GameObject& bot = eng.scene().CreateObject("Bot");
      bot.SetActive(false);
      driver = &bot.AddComponent<game::MatchBotDriver>();
      driver->controls = engine::GameObjectHandle(eng.scene().Find("Canvas/TouchControls"));
      driver->level = "normal";
      bot.SetActive(true);
      for (int i = 0; i < 60; ++i) Frame();
    }
    return true;
  }

  std::unique_ptr<roomserver::RoomServer> m_server;
  std::unique_ptr<session::RoomConnection> m_conn;
  std::shared_ptr<roomnet::ClientHost> m_host;
  std::vector<std::unique_ptr<Other>> m_others;
  std::int64_t m_now = 100000;
  std::int64_t m_frame = 0;
  bool m_firing = false;
};

void Report(benchmark::State& state, FullMatch& m) {
  state.counters["roles"] = m.Shown();
  int seen = 0;  // the others' shots shown here
  for (combat::CombatNet* c : m.eng.scene().FindObjectsOfType<combat::CombatNet>()) seen += c->shotsSeen;
  state.counters["shots_shown"] = seen;
  if (m.driver) {
    state.counters["shots"] = m.driver->shots;
    state.counters["heard"] = m.driver->soundsHeard;
  }
}

void BM_MatchFrame(benchmark::State& state) {
  FullMatch m(false);
  if (!m.error.empty()) return state.SkipWithError(m.error.c_str());
  for (auto _ : state) state.SetIterationTime(m.Frame());
  Report(state, m);
}

void BM_MatchFrameWithBot(benchmark::State& state) {
  FullMatch m(true);
  if (!m.error.empty()) return state.SkipWithError(m.error.c_str());
  for (auto _ : state) state.SetIterationTime(m.Frame());
  Report(state, m);
}

void BM_MatchBotUpdate(benchmark::State& state) {
  FullMatch m(true);
  if (!m.error.empty()) return state.SkipWithError(m.error.c_str());
  for (auto _ : state) m.driver->Update();
  Report(state, m);
}

BENCHMARK(BM_MatchFrame)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MatchFrameWithBot)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MatchBotUpdate)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
