/*
 * Runs a small client inside one test: an engine with a GameApp object, plus a NetMgr. Stepping
 * the engine calls the listeners added through Listen, which append to m_events. m_frame is raised
 * before each step, so an event carries the number of the frame that delivered it. Log checks read
 * the log file from the size it had when the test began.
 */
#include "net_fixture.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "client/core/debug_tool.h"
#include "client/core/event_dispatch.h"
#include "client/core/file_log.h"
#include "client/net/wire/catalogue.h"
#include "engine/scene/game_object.h"
#include "tests/remove_at_exit.h"

namespace ferrox::test {
namespace {

std::string DataPath() {
  // One directory per process: ctest runs every test in its own process, in parallel.
  auto dir = ScratchPath("ferrox-net-test");
  std::filesystem::create_directories(dir);
  return dir.string();
}

std::size_t FileSize(const std::filesystem::path& p) {
  std::error_code ec;
  auto n = std::filesystem::file_size(p, ec);
  // A log that cannot be sized counts as empty, so LogSinceStart would then return the whole file.
  return ec ? 0 : static_cast<std::size_t>(n);
}

}  // namespace

NetFixture::NetFixture() : m_mainThread(std::this_thread::get_id()) {
  engine::EngineSettings settings;
  settings.dataPath = DataPath();
  m_engine = std::make_unique<engine::Engine>(settings);
  m_app = &m_engine->scene().CreateObject("GameApp").AddComponent<GameApp>();
  DebugTool::Net(std::string("test start: ") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
  m_logStart = FileSize(FileLog::instance().path());
  m_mgr = std::make_unique<NetMgr>();
}

NetFixture::~NetFixture() {
  m_mgr.reset();  // joins every network thread before the application object goes
  for (std::size_t i = 0; i < m_keys.size(); ++i) {
    // Owner and tag are the pair Listen registered, the tag being the index in m_keys. The
    // callbacks hold this, so they are removed before the fixture goes.
    EventDispatch::instance().RemoveEvent(m_keys[i], EventHandler(this, i, nullptr));
  }
  m_engine.reset();
}

void NetFixture::Listen(const std::string& key) {
  // Taken before the push, so two listeners on one key get different tags, such as 0 and 1.
  std::size_t tag = m_keys.size();
  m_keys.push_back(key);
  EventDispatch::instance().AddEvent(key, EventHandler(this, tag, [this, key](const engine::ParamArr& args) {
                                       EXPECT_EQ(std::this_thread::get_id(), m_mainThread)
                                           << key << " listener ran off the main thread";
                                       ReceivedEvent e;
                                       e.key = key;
                                       e.frame = m_frame;
                                       EXPECT_EQ(args.size(), 1u) << key;
                                       if (!args.empty()) {
                                         e.argEmpty = args[0].IsNone();
                                         e.response = args[0].AsShared<IResponse>();
                                       }
                                       m_events.push_back(std::move(e));
                                     }));
}

void NetFixture::ListenAll() {
  for (const wire::CatalogueEntry& entry : wire::Catalogue()) {
    Listen("Enum_" + entry.response->GetDescriptor()->name());
  }
  Listen("Discconnect_Notify");
}

bool NetFixture::PumpUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  // The condition is tested before the first step, so one that already holds costs no frame, and
  // stepping stops right after the frame that makes it true.
  while (!pred()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    ++m_frame;
    m_engine->Step(1.0f / 60);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

void NetFixture::PumpFrames(int frames) {
  for (int i = 0; i < frames; ++i) {
    ++m_frame;
    m_engine->Step(1.0f / 60);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void NetFixture::Settle() {
  NetSocket* socket = m_mgr->accsocket();
  // Idle is tested before the queue: in the other order, something posted by a receive loop just
  // before it ended could be missed. The socket is null after Shutdown.
  EXPECT_TRUE(PumpUntil([&] { return (!socket || socket->Idle()) && m_app->pendingCount() == 0; }))
      << "the network side did not go idle";
}

std::vector<ReceivedEvent> NetFixture::EventsFor(const std::string& key) const {
  std::vector<ReceivedEvent> out;
  for (const auto& e : m_events) {
    if (e.key == key) out.push_back(e);
  }
  return out;
}

std::string NetFixture::LogSinceStart() const {
  std::ifstream in(FileLog::instance().path(), std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  std::string all = ss.str();
  // substr throws when the offset lies past the end, so a file no longer than the offset gives an
  // empty string.
  return m_logStart < all.size() ? all.substr(m_logStart) : std::string();
}

bool NetFixture::WaitLog(const std::string& text, std::chrono::milliseconds timeout) {
  return PumpUntil([&] { return LogSinceStart().find(text) != std::string::npos; }, timeout);
}

// For use on a network thread, where stepping the engine would run the listeners off the main
// thread.
bool NetFixture::WaitLogNoPump(const std::string& text, std::chrono::milliseconds timeout) const {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (LogSinceStart().find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace ferrox::test
