#pragma once
// What the action tests of the game client share: machines built around one
// action in a private runtime, replies published as the network layer would,
// requests read back from the loopback peer, and frames stepped against the
// wall clock while peers answer on their own threads.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "client/account/fake_account_server.h"
#include "client/core/event_dispatch.h"
#include "client/net/i_response.h"
#include "client/net/wire/proto_codec.h"
#include "engine/runtime/engine.h"
#include "fsm/action_registry.h"
#include "fsm/definition_loader.h"
#include "fsm/machine.h"
#include "fsm/runtime.h"

namespace ferrox::test {

/// A base of the fixtures. Being a base, the runtime is made before the
/// fixture's engine and outlives it: machines on scene objects leave the
/// runtime when the scene goes.
class ActionHarness {
 protected:
  /// Idle --GO--> Act (holding `action`); every listed event leads to a state
  /// of its name (from which GO and LEAVE lead on when `eventStatesLeadOn`);
  /// LEAVE goes from Act back to Idle.
  fsm::Machine& Make(const nlohmann::json& action, const std::vector<std::string>& events = {}) {
    nlohmann::json states = nlohmann::json::array();
    nlohmann::json act{{"name", "Act"}, {"actions", {action}}, {"transitions", {{"LEAVE", "Idle"}}}};
    states.push_back({{"name", "Idle"}, {"transitions", {{"GO", "Act"}}}});
    for (const auto& e : events) {
      act["transitions"][e] = e;
      nlohmann::json state{{"name", e}};
      if (eventStatesLeadOn) state["transitions"] = {{"GO", "Act"}, {"LEAVE", "Idle"}};
      states.push_back(state);
    }
    states.push_back(act);
    auto r =
        fsm::LoadDefinition({{"name", "M"}, {"start", "Idle"}, {"states", states}}, {"test", "Obj"}, registry, runtime);
    for (const auto& e : r.errors) ADD_FAILURE() << e;
    machines.push_back(std::make_unique<fsm::Machine>(r.definition, runtime));
    fsm::Machine& m = *machines.back();
    EXPECT_TRUE(m.Build());
    m.Start();
    return m;
  }

  /// Stopped first, as the Fsm component does: leaving the state removes the
  /// actions' bus subscriptions before the actions are destroyed.
  void StopMachines() {
    for (auto& m : machines) m->Stop();
    machines.clear();
  }

  /// A global int, or -12345 when there is none.
  int GlobalInt(std::string_view name) {
    const fsm::Variable* v = runtime.Globals().Find(name);
    return v && v->As<int>() ? *v->As<int>() : -12345;
  }

  /// Publishes `msg` on the bus as the network layer would.
  template <class Response>
  static void Deliver(const typename Response::MessageType& msg) {
    auto res = std::make_shared<Response>();
    res->data = msg;
    EventDispatch::instance().SendEvent(Response::EventKey(),
                                        {engine::Value::FromShared(std::shared_ptr<IResponse>(res))});
  }

  /// The next request `peer` received, decoded into `out`; false when none came.
  template <class T>
  static bool NextRequestOf(FakeAccountServer& peer, std::uint16_t msgid, T& out) {
    CapturedPacket p;
    if (!peer.Next(p)) return false;
    EXPECT_EQ(p.msgid, msgid);
    std::string error;
    EXPECT_TRUE(wire::DecodeMessage(reinterpret_cast<const std::uint8_t*>(p.body.data()), p.body.size(), &out, &error))
        << error;
    return true;
  }

  /// Steps the test's engine until `done` holds, for at most `within` of wall
  /// time: the peers answer on their own threads, so frame time alone says nothing.
  static bool StepUntil(const std::function<bool()>& done, std::chrono::seconds within = std::chrono::seconds(10)) {
    engine::Engine& eng = engine::Engine::Current();
    const auto deadline = std::chrono::steady_clock::now() + within;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      eng.Step(1.0f / 60);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

  fsm::ActionRegistry registry;
  fsm::Runtime runtime;
  std::vector<std::unique_ptr<fsm::Machine>> machines;
  bool eventStatesLeadOn = false;
};

}  // namespace ferrox::test
