#pragma once
// The sign-in bot: plays the boot scene to the ready screen the way a person
// would. It looks at which screen is showing, waits a moment, types into the
// fields, presses the button and reads what the message panel says. It
// registers once and remembers the account, so later runs log in; refused
// nicknames (taken, a listed word) are followed by the next one it has in
// mind.

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "game/bots/bot.h"
#include "game/bots/bot_memory.h"

namespace ferrox::bots {

struct SignInPlan {
  std::string botName;                 ///< shown in reports; seeds the account name
  std::vector<std::string> nickTries;  ///< nicknames tried first (a taken one, a listed word...)
  std::string nick;                    ///< the nickname it settles on
  double reactionSeconds = 0.2;        ///< how long it looks at a new screen before acting
  double screenTimeout = 20;           ///< longest wait for a screen to show or to go away
  int maxAttempts = 6;                 ///< per kind of refusal before giving up
};

struct SignInReport {
  std::string account;
  std::string path;         ///< "registered" or "logged in"
  std::string nick;         ///< as the ready screen shows it
  std::string uid;          ///< as the ready screen shows it
  std::string nickOutcome;  ///< "kept", "registered", "registered after taken, bad word"...
  bool ready = false;
  std::vector<std::string> messages;  ///< every message panel text it read, in order
};

class SignInBot {
 public:
  /// `seed` drives the generated password and name suffixes (0: random).
  SignInBot(BotMemory& memory, SignInPlan plan, std::uint64_t seed = 0);

  /// The script; the bot object must outlive it. Ends on the ready screen
  /// (the boot scene's hand-off point) with Report().ready set.
  BotTask Play(Bot& bot);
  const SignInReport& Report() const { return m_report; }

 private:
  void OnLogin(Bot& bot);
  void OnRegist(Bot& bot);
  void OnNick(Bot& bot);
  void OnMessage(Bot& bot);
  void OnReady(Bot& bot);
  void Remember();
  void Count(const std::string& kind);
  std::string NewAccountName();
  std::string NewPassword();
  std::string NextNick();

  BotMemory& m_memory;
  SignInPlan m_plan;
  std::mt19937_64 m_rng;
  SignInReport m_report;

  std::optional<BotAccount> m_known;    // remembered and not refused
  std::optional<BotAccount> m_pending;  // typed into the registration screen
  bool m_nickScreenSeen = false;
  std::size_t m_nextTry = 0;
  int m_nickSuffix = 0;
  std::string m_lastNick;
  std::vector<std::string> m_nickRefusals;
  std::vector<std::pair<std::string, int>> m_counts;
};

}  // namespace ferrox::bots
