#pragma once
// A headless client process in miniature: an engine stepping frames, a
// GameApp pumping its queue onto the event bus, and a NetMgr of its own.
// Listeners record what they receive and check they run on the main thread.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "client/core/game_app.h"
#include "client/net/i_response.h"
#include "client/net/net_mgr.h"
#include "engine/runtime/engine.h"

namespace ferrox::test {

struct ReceivedEvent {
  std::string key;
  std::shared_ptr<IResponse> response;  // null for a notice without a response
  bool argEmpty = false;                // the single argument was an empty Value
  int frame = 0;
};

class NetFixture : public ::testing::Test {
 protected:
  NetFixture();
  ~NetFixture() override;

  /// Subscribes a recording listener to `key` (removed at the end of the test).
  void Listen(const std::string& key);
  /// Listens to every response key and to "Discconnect_Notify".
  void ListenAll();

  /// Generous: a loaded machine may take seconds to schedule a network thread.
  static constexpr std::chrono::milliseconds kDeadline{30000};

  /// Steps frames (with a short real-time sleep each) until pred() holds or
  /// `timeout` of real time passed. True when pred() held.
  bool PumpUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout = kDeadline);
  void PumpFrames(int frames);
  /// Steps frames until the network side is idle (no connect in progress,
  /// every receive loop ended) and everything queued has been published.
  void Settle();

  std::vector<ReceivedEvent> EventsFor(const std::string& key) const;

  /// Log file text written since the test started.
  std::string LogSinceStart() const;
  bool WaitLog(const std::string& text, std::chrono::milliseconds timeout = kDeadline);
  /// The same without stepping frames, for any thread.
  bool WaitLogNoPump(const std::string& text, std::chrono::milliseconds timeout = kDeadline) const;

  std::unique_ptr<engine::Engine> m_engine;
  GameApp* m_app = nullptr;
  std::unique_ptr<NetMgr> m_mgr;
  std::vector<ReceivedEvent> m_events;
  int m_frame = 0;

 private:
  std::thread::id m_mainThread;
  std::vector<std::string> m_keys;
  std::size_t m_logStart = 0;
};

}  // namespace ferrox::test
