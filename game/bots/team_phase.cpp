#include "game/bots/team_phase.h"

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "game/bots/child_process.h"
#include "game/bots/play_session.h"

namespace ferrox::bots {

namespace {
constexpr std::string_view kRefusal = "refused by the room server (InvalidAuthentication): ";
}

std::string ForgedSessionToken() {
  static const char* hex = "0123456789abcdef";
  std::random_device rd;
  std::string token;
  for (int i = 0; i < 64; ++i) token += hex[rd() & 15];
  return token;
}

std::string AuthRefusalIn(const std::string& gameLog) {
  std::istringstream in(gameLog);
  for (std::string line; std::getline(in, line);)
    if (const auto at = line.find(kRefusal); at != std::string::npos) return line.substr(at + kRefusal.size());
  return {};
}

ForgedTokenCheck TryForgedToken(const std::string& binDir, const std::string& dataDir, const std::string& room,
                                const std::string& uid, PlayClock& clock) {
  ForgedTokenCheck check;
  std::error_code ec;
  std::filesystem::create_directories(dataDir, ec);
  ChildProcess run;
  // Two seconds of frames: the refusal comes within a round trip to the account server.
  if (!run.Start({binDir + "/ferrox", "run", "fsm_walk", "--room", room, "--user-id", uid, "--nick", "forger",
                  "--session", ForgedSessionToken(), "--frames", "120", "--data-dir", dataDir},
                 dataDir + "/run.log")) {
    check.failure = run.Error();
    return check;
  }
  const auto deadline = clock.Now() + std::chrono::seconds(30);
  while (!run.Poll() && clock.Now() < deadline) {
    // A real wait on the child's output (it ends at its exit), so that a
    // stepped clock cannot run out before the child has had its time.
    run.ReadLines(std::chrono::milliseconds(50));
    clock.Pause(std::chrono::milliseconds(50));
  }
  if (!run.Poll()) {
    run.Stop();
    check.failure = "ferrox run did not end within 30 s";
  }
  std::ifstream log(dataDir + "/log/debugInfo.txt");
  std::stringstream text;
  text << log.rdbuf();
  check.message = AuthRefusalIn(text.str());
  check.refused = !check.message.empty();
  if (!check.refused && check.failure.empty())
    check.failure = "the room server did not refuse it (see " + dataDir + "/log/debugInfo.txt)";
  return check;
}

}  // namespace ferrox::bots
