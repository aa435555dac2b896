#pragma once
// Shared fixtures for engine tests: a behaviour that records its lifecycle
// and a log sink that captures engine diagnostics.
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/log.h"
#include "engine/runtime/engine.h"
#include "tests/remove_at_exit.h"

namespace engine::testing {

using Journal = std::vector<std::string>;

/// Records "<name>.<Hook>" into a journal for every lifecycle hook.
class Recorder : public Cloneable<Recorder, Behaviour> {
 public:
  Recorder(Journal* j, std::string name) : j_(j), name_(std::move(name)) {}
  void Awake() override { Add("Awake"); }
  void OnEnable() override { Add("OnEnable"); }
  void Start() override { Add("Start"); }
  void Update() override { Add("Update"); }
  void LateUpdate() override { Add("LateUpdate"); }
  void OnDisable() override { Add("OnDisable"); }
  void OnDestroy() override { Add("OnDestroy"); }
  void OnApplicationPause(bool p) override { Add(p ? "Pause" : "Resume"); }
  const std::string& label() const { return name_; }
  void SetLabel(std::string n) { name_ = std::move(n); }

 private:
  void Add(const char* hook) {
    if (j_) j_->push_back(name_ + "." + hook);
  }
  Journal* j_;
  std::string name_;
};

/// Captures engine log lines for the lifetime of the object.
class LogCapture {
 public:
  LogCapture() {
    SetLogSink([this](LogLevel l, std::string_view t) { lines.push_back({l, std::string(t)}); });
  }
  ~LogCapture() { SetLogSink({}); }
  bool Contains(std::string_view needle, LogLevel level = LogLevel::Error) const {
    for (auto& [l, t] : lines)
      if (l == level && t.find(needle) != std::string::npos) return true;
    return false;
  }
  std::size_t Count(LogLevel level) const {
    std::size_t n = 0;
    for (auto& [l, t] : lines) n += l == level;
    return n;
  }
  std::vector<std::pair<LogLevel, std::string>> lines;
};

using ferrox::test::RemoveAtExit;

/// Engine with its data path in a fresh temporary directory.
inline EngineSettings TempSettings() {
  EngineSettings s;
  // A parameterised test's name holds a '/', which would make a folder inside a folder.
  std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
  std::replace(name.begin(), name.end(), '/', '_');
  s.dataPath = ::testing::TempDir() + "ferrox_engine_" + std::to_string(::getpid()) + "_" + name;
  RemoveAtExit(s.dataPath);
  return s;
}

}  // namespace engine::testing
