#pragma once
// Shared fixture for machine tests: a private runtime and registry, recording
// actions, and machines loaded from JSON text.
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "fsm/action_registry.h"
#include "fsm/actions/basic_actions.h"
#include "fsm/definition_loader.h"
#include "fsm/machine.h"
#include "fsm/runtime.h"

namespace fsm::test {

/// Everything the recording actions did, in order ("enter A.1", "exit A.1", ...).
inline std::vector<std::string>& Journal() {
  static std::vector<std::string> journal;
  return journal;
}

/// Logs its hooks; fires `onEnter` when entered, finishes after `frames` updates
/// (0: on entry, -1: never).
class Record : public Action {
 public:
  Param<std::string> tag;
  Param<int> frames{-1};
  EventParam onEnter, onExit, onUpdate;
  void Params(ParamList& p) override {
    p("tag", tag)("frames", frames)("onEnter", onEnter)("onExit", onExit)("onUpdate", onUpdate);
  }
  void OnEnter() override {
    Journal().push_back("enter " + tag.Get());
    m_left = frames.Get();
    Fire(onEnter);
    if (m_left == 0) Finish();
  }
  void OnUpdate() override {
    Journal().push_back("update " + tag.Get());
    Fire(onUpdate);
    if (m_left > 0 && --m_left == 0) Finish();
  }
  void OnExit() override {
    Journal().push_back("exit " + tag.Get());
    Fire(onExit);
  }

 private:
  int m_left = -1;
};

/// Calls test-provided functions on entry and exit.
class Hook : public Action {
 public:
  static inline std::function<void(Machine&)> onEnter;
  static inline std::function<void(Machine&)> onExit;
  void OnEnter() override {
    if (onEnter) onEnter(machine());
    Finish();
  }
  void OnExit() override {
    if (onExit) onExit(machine());
  }
};

class FsmTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Journal().clear();
    RegisterBasicActions(registry);
    registry.Register<Record>("Record");
    registry.Register<Hook>("Hook");
    runtime.SetLogSink([this](LogLevel, std::string_view t) { logs.emplace_back(t); });
    runtime.AddStateListener([this](const Machine& m, std::string_view from, std::string_view to, std::string_view ev) {
      changes.push_back(m.Label() + ": " + std::string(from) + " -> " + std::string(to) + " (" + std::string(ev) + ")");
    });
  }
  void TearDown() override {
    Hook::onEnter = nullptr;
    Hook::onExit = nullptr;
  }

  DefinitionResult Load(const std::string& text) {
    return LoadDefinition(nlohmann::json::parse(text, nullptr, true, true), {"test", "Obj"}, registry, runtime);
  }
  /// Loads, builds and starts a machine; fails the test on load errors.
  Machine& Make(const std::string& text) {
    auto r = Load(text);
    for (const auto& e : r.errors) ADD_FAILURE() << e;
    if (!r.definition) throw std::runtime_error("definition failed to load");
    machines.push_back(std::make_unique<Machine>(r.definition, runtime));
    Machine& m = *machines.back();
    EXPECT_TRUE(m.Build());
    m.Start();
    return m;
  }

  ActionRegistry registry;
  Runtime runtime;
  std::vector<std::string> logs;
  std::vector<std::string> changes;
  std::vector<std::unique_ptr<Machine>> machines;
};

}  // namespace fsm::test
