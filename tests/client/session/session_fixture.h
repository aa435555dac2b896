#pragma once
// Two players, each with its own engine, machine runtime and room connection,
// against an in-process room server; server, clients and engines pumped frame
// by frame on one manual clock. Each player's scene has the object
// "Machine Net Proxy" (machine, NetworkView with scene view id 1, bridge).

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "client/core/path_util.h"
#include "client/core/test_data_dir.h"
#include "client/session/machine_net_proxy.h"
#include "client/session/room_connection.h"
#include "client/session/session_registration.h"
#include "engine/core/log.h"
#include "engine/runtime/engine.h"
#include "engine/scene/game_object.h"
#include "engine/scene/scene.h"
#include "fsm/action_registry.h"
#include "fsm/actions/builtin.h"
#include "fsm/definition_loader.h"
#include "fsm/fsm.h"
#include "fsm/runtime.h"
#include "roomnet/network_view.h"
#include "services/room/room_server.h"

namespace ferrox::session::test {

/// The engine's console, kept for assertions (process-wide, like the sink).
class ConsoleCapture {
 public:
  ConsoleCapture() {
    engine::SetLogSink([this](engine::LogLevel, std::string_view t) {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_lines.emplace_back(t);
    });
  }
  ~ConsoleCapture() { engine::SetLogSink({}); }
  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lines;
  }
  int Count(const std::string& line) {
    auto l = Lines();
    return int(std::count(l.begin(), l.end(), line));
  }
  bool Contains(const std::string& part) {
    for (const auto& l : Lines())
      if (l.find(part) != std::string::npos) return true;
    return false;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lines.clear();
  }

 private:
  std::mutex m_mutex;
  std::vector<std::string> m_lines;
};

/// Lines of the process's debug log file that contain `part`.
inline int DebugFileCount(const std::string& part) {
  std::ifstream in(std::filesystem::path(PathUtil::filepath()) / "log" / "debugInfo.txt");
  int n = 0;
  for (std::string line; std::getline(in, line);) n += line.find(part) != std::string::npos;
  return n;
}

/// Machine events as the machines took them: "object/machine <- EVENT".
struct Player {
  // The runtime outlives the engine: machines on scene objects leave it when the scene goes.
  fsm::ActionRegistry registry;
  fsm::Runtime runtime;
  std::vector<std::string> taken;
  engine::Engine eng{TestEngineSettings()};  // the debug log file goes to the test data folder
  std::unique_ptr<RoomConnection> conn;
  MachineNetProxy* bridge = nullptr;
  std::vector<std::unique_ptr<fsm::Machine>> loose;  ///< machines started outside the scene
  /// Run around the player's turn of each frame: the game's process-wide
  /// stores hold one player's state, so a test swaps its players' in and out.
  std::function<void()> onEnter, onLeave;

  Player(const std::string& user, const std::string& nick, const std::vector<std::string>& globalEvents) {
    fsm::InstallSceneSupport();  // object paths in parameters
    fsm::RegisterBuiltinActions(registry);
    RegisterSessionActions(registry);
    for (const auto& e : globalEvents) runtime.AddGlobalEvent(e);
    runtime.AddStateListener([this](const fsm::Machine& m, std::string_view, std::string_view, std::string_view ev) {
      if (!ev.empty()) taken.push_back(m.Label() + " <- " + std::string(ev));
    });
    roomnet::RoomClientSettings s;
    s.userId = user;
    s.nickname = nick;
    conn = std::make_unique<RoomConnection>(eng, s);
  }
  ~Player() {
    for (auto& m : loose) m->Stop();
    loose.clear();
  }

  std::shared_ptr<const fsm::Definition> Definition(const nlohmann::json& def) {
    auto r = fsm::LoadDefinition(def, {"test", def.value("name", "M")}, registry, runtime);
    for (const auto& e : r.errors) ADD_FAILURE() << e;
    return r.definition;
  }
  fsm::Fsm& AddMachine(engine::GameObject& o, const nlohmann::json& def) {
    return o.AddComponent<fsm::Fsm>(Definition(def), &runtime);
  }
  /// The bridge object; add machines to it with `bridgeMachine`.
  void MakeBridge(const nlohmann::json& bridgeMachine, bool logMessages = true) {
    engine::GameObject& o = eng.scene().CreateObject(kMachineNetProxyName);
    o.SetActive(false);
    o.AddComponent<roomnet::NetworkView>().SetNetworkIds(1, 0, 0, false);
    AddMachine(o, bridgeMachine);
    bridge = &o.AddComponent<MachineNetProxy>();
    bridge->LogMessageInfo = logMessages;
    o.SetActive(true);
  }
  int Taken(const std::string& labelAndEvent) const {
    return int(std::count(taken.begin(), taken.end(), labelAndEvent));
  }
  int TakenEvent(const std::string& event) const {
    int n = 0;
    for (const auto& t : taken)
      if (t.size() >= event.size() + 4 && t.compare(t.size() - event.size(), event.size(), event) == 0 &&
          t.compare(t.size() - event.size() - 4, 4, " <- ") == 0)
        ++n;
    return n;
  }
  roomnet::RoomClient& client() { return conn->client(); }
  fsm::Variable* Var(const std::string& object, const std::string& name) {
    engine::GameObject* o = eng.scene().Find(object);
    if (!o) return nullptr;
    auto* f = o->GetComponent<fsm::Fsm>();
    return f ? f->machine().Variables().Find(name) : nullptr;
  }
};

/// A machine that moves to a state named after each listed event, from any state.
inline nlohmann::json Listener(const std::string& name, const std::vector<std::string>& events,
                               const nlohmann::json& variables = nlohmann::json::array(),
                               const nlohmann::json& actionsPerEvent = nlohmann::json::object()) {
  nlohmann::json states = nlohmann::json::array({{{"name", "Idle"}}});
  nlohmann::json global = nlohmann::json::object();
  for (const auto& e : events) {
    global[e] = e;
    nlohmann::json st{{"name", e}};
    if (actionsPerEvent.contains(e)) st["actions"] = actionsPerEvent[e];
    states.push_back(st);
  }
  return {
      {"name", name}, {"start", "Idle"}, {"variables", variables}, {"globalTransitions", global}, {"states", states}};
}

/// Idle -GO-> Act (the actions) -FINISHED-> Done, and from Act to a state
/// named after each listed event.
inline nlohmann::json ActMachine(const std::string& name, const nlohmann::json& actions,
                                 const std::vector<std::string>& outcomes = {},
                                 const nlohmann::json& variables = nlohmann::json::array()) {
  nlohmann::json act{{"name", "Act"}, {"actions", actions}, {"transitions", {{"FINISHED", "Done"}}}};
  nlohmann::json states =
      nlohmann::json::array({{{"name", "Idle"}, {"transitions", {{"GO", "Act"}}}}, {{"name", "Done"}}});
  for (const auto& e : outcomes) {
    act["transitions"][e] = e;
    states.push_back({{"name", e}});
  }
  states.push_back(act);
  return {{"name", name}, {"start", "Idle"}, {"variables", variables}, {"states", states}};
}

class SessionFixture : public ::testing::Test {
 protected:
  void StartServer(std::unique_ptr<roomserver::Authenticator> auth = nullptr) {
    roomserver::RoomServerSettings s;
    s.host = "127.0.0.1";
    s.port = 0;
    s.randomSeed = 7;
    server = std::make_unique<roomserver::RoomServer>(s, nullptr, std::move(auth));
    ASSERT_TRUE(server->Start());
  }
  std::string Address() const { return "127.0.0.1:" + std::to_string(server->port()); }

  Player& AddPlayer(const std::string& user, const std::string& nick) {
    players.push_back(std::make_unique<Player>(user, nick, globalEvents));
    return *players.back();
  }

  void Pump(int frames = 1) {
    for (int i = 0; i < frames; ++i) {
      now += 10;
      server->Service(now);
      for (auto& p : players) {
        if (p->onEnter) p->onEnter();
        p->conn->Service(now);
        p->eng.Step(0.01f);
        if (p->onLeave) p->onLeave();
      }
      server->Service(now);
    }
  }
  bool PumpUntil(const std::function<bool()>& done, int frames = 400) {
    for (int i = 0; i < frames && !done(); ++i) Pump();
    return done();
  }
  void Join(Player& p, const std::string& room = "echo") {
    ASSERT_TRUE(p.conn->Connect(Address()));
    ASSERT_TRUE(PumpUntil([&] { return p.client().clientState() == roomnet::ClientState::ConnectedToMaster; }));
    ASSERT_TRUE(p.client().JoinOrCreateRoom(room, {}));
    ASSERT_TRUE(PumpUntil([&] { return p.client().inRoom(); }));
  }
  void TearDown() override {
    players.clear();
    server.reset();
  }

  ConsoleCapture console;
  std::vector<std::string> globalEvents;
  std::unique_ptr<roomserver::RoomServer> server;
  std::vector<std::unique_ptr<Player>> players;
  std::int64_t now = 50000;
};

}  // namespace ferrox::session::test
