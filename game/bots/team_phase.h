#pragma once
// The team phase of `ferrox play`, after the lobby, against the room server
// the run starts with `--auth account`: the room server must turn away a bot
// whose session token the account server never issued.

#include <string>

namespace ferrox::bots {

class PlayClock;

struct ForgedTokenCheck {
  bool refused = false;  ///< the room server refused the credentials
  std::string message;   ///< its refusal, as the client logged it
  std::string failure;   ///< why the check could not be made
};

/// A session token in the account server's format that it never issued.
std::string ForgedSessionToken();

/// Runs `ferrox run` (a scene with no network machines) connecting to the
/// room server at `room` as account `uid` with a forged token; its game log
/// under `dataDir` says how the room server answered. Waits up to 30 s.
ForgedTokenCheck TryForgedToken(const std::string& binDir, const std::string& dataDir, const std::string& room,
                                const std::string& uid, PlayClock& clock);

/// The refusal's text from a client's game log, or "" when it holds none.
std::string AuthRefusalIn(const std::string& gameLog);

}  // namespace ferrox::bots
