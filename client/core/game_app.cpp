#include "client/core/game_app.h"

#include "client/core/debug_tool.h"
#include "client/core/event_dispatch.h"
#include "engine/scene/game_object.h"

namespace ferrox {
namespace {

// The current application object. The queue is shared so that a posting
// thread never touches a behaviour the main thread may be destroying.
struct Current {
  std::mutex lock;
  engine::ComponentHandle<GameApp> app;  // read on the main thread only
  std::weak_ptr<void> queue;
};

Current& current() {
  static Current* c = new Current();  // posts may come during exit
  return *c;
}

}  // namespace

GameApp::GameApp() = default;
GameApp::~GameApp() = default;

GameApp* GameApp::instance() {
  Current& c = current();
  std::lock_guard<std::mutex> lock(c.lock);
  return c.app.Get();
}

void GameApp::Register() {
  Current& c = current();
  std::lock_guard<std::mutex> lock(c.lock);
  c.app = engine::ComponentHandle<GameApp>(this);
  c.queue = m_queue;
}

void GameApp::Awake() { Register(); }

void GameApp::Post(MsgPair msg) {
  std::shared_ptr<Queue> queue;
  {
    Current& c = current();
    std::lock_guard<std::mutex> lock(c.lock);
    queue = std::static_pointer_cast<Queue>(c.queue.lock());
  }
  if (!queue) {
    DebugTool::Error("GameApp: no application object; dropped " + msg.eventName);
    return;
  }
  std::lock_guard<std::recursive_mutex> lock(queue->queueLock);
  queue->m_msgQueue.push_back(std::move(msg));
}

std::size_t GameApp::pendingCount() const {
  std::lock_guard<std::recursive_mutex> lock(m_queue->queueLock);
  return m_queue->m_msgQueue.size();
}

void GameApp::Update() {
  // Held while one entry is removed and published (see Post).
  std::lock_guard<std::recursive_mutex> lock(m_queue->queueLock);
  if (m_queue->m_msgQueue.empty()) return;
  MsgPair msg = std::move(m_queue->m_msgQueue.front());
  m_queue->m_msgQueue.pop_front();
  EventDispatch::instance().SendEvent(msg.eventName, engine::ParamArr{std::move(msg.response)});
}

}  // namespace ferrox
