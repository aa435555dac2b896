#pragma once
// The application object: account-server settings and the one queue through
// which background threads hand work to the main thread. Each frame it
// publishes at most one queued entry on the event bus.

#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "client/core/msg_pair.h"
#include "engine/scene/behaviour.h"

namespace ferrox {

class GameApp : public engine::Behaviour {
 public:
  /// Account-server address: a numeric IPv4 address, never a host name.
  std::string host = "127.0.0.1";
  /// Account-server TCP port.
  int port = 9002;

  GameApp();
  ~GameApp() override;

  /// The most recently created application object, or null (main thread).
  static GameApp* instance();

  /// Appends `msg` to the current application object's queue. Any thread.
  /// A listener on the main thread may post while an entry is published; a
  /// background thread that posts then waits until the listener returns.
  /// Without an application object the entry is dropped with an error log.
  static void Post(MsgPair msg);
  static void Post(std::string eventName, engine::Value response = {}) {
    Post(MsgPair{std::move(eventName), std::move(response)});
  }

  /// Entries waiting in this object's queue.
  std::size_t pendingCount() const;

  void Awake() override;
  void Update() override;
  std::string TypeName() const override { return "GameApp"; }

 private:
  struct Queue {
    std::recursive_mutex queueLock;  // re-entrant: see Post
    std::deque<MsgPair> m_msgQueue;
  };
  void Register();

  std::shared_ptr<Queue> m_queue = std::make_shared<Queue>();
};

}  // namespace ferrox
