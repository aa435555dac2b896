// Shared by the tests that run `ferrox run SCENE --room` processes against
// the real room server: a fresh data path per test, and the two start-ups.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "game/bots/child_process.h"

namespace ferrox::session::test {

inline std::string Bin(const std::string& name) { return FERROX_BIN_DIR "/" + name; }
inline std::string Scenes() { return FERROX_SOURCE_DIR "/game/scenes"; }

/// The runs' data path (their debug log) in a fresh temporary folder.
class SceneRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (std::filesystem::temp_directory_path() / "ferrox-scene-run-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    m_dir = tmpl;
    setenv("XDG_DATA_HOME", m_dir.c_str(), 1);
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(m_dir, ec);
  }

  /// Starts a room server on a free loopback port; its "HOST:PORT", or "" on failure.
  static std::string StartRoomServer(bots::ChildProcess& server) {
    using namespace std::chrono_literals;
    EXPECT_TRUE(server.Start({Bin("ferrox-room-server"), "--listen", "127.0.0.1:0"})) << server.Error();
    std::string line;
    if (!server.WaitForLine("listening on ", 20s, line)) return "";
    return line.substr(std::string("listening on ").size());
  }

  /// Starts `ferrox run SCENE` as player `id` / `nick` in the room service at `address`.
  static bool StartRun(bots::ChildProcess& c, const std::string& scene, const std::string& address,
                       const std::string& id, const std::string& nick, const char* seconds) {
    const bool started = c.Start({Bin("ferrox"), "run", scene, "--scenes", Scenes(), "--room", address, "--user-id", id,
                                  "--nick", nick, "--seconds", seconds});
    EXPECT_TRUE(started) << c.Error();
    return started;
  }

  std::string m_dir;
};

}  // namespace ferrox::session::test
