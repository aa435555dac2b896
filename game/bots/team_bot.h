#pragma once
// The team bot: from the lobby into a match room with its team, through the
// team panel. A leader chooses the mode, opens a team room, invites its
// partner from the friend list (or leaves the room open for anyone to join
// when they are friends no more), waits for the partner to show in the
// member list and starts matchmaking. A member accepts the invitation from
// the mail window (or joins an open team at random) and follows. Both end
// once the match scene has loaded.

#include <string>
#include <vector>

#include "game/bots/bot.h"

namespace ferrox::bots {

struct TeamPlan {
  bool leader = false;
  std::string partnerNick;     ///< leader: whom it invites and waits for; member: whose invitation it accepts
  bool freeJoin = false;       ///< an open team room (leader) or a random join of one (member)
  std::string matchAfterFile;  ///< leader: starts matchmaking only once this file exists ("" = at once)
  std::string stayUntilFile;   ///< in the match scene, done only once this file exists ("" = at once)
  double reactionSeconds = 0.2;
  double stepTimeout = 60;    ///< longest wait for the partner's side of one step
  double screenTimeout = 20;  ///< longest wait for a screen to show
};

struct TeamReport {
  std::string role;                      ///< "leader" or "member"
  std::string how;                       ///< "invited", "open team", "accepted invitation", "free join"
  std::string teamRoom;                  ///< as the member list named it
  std::vector<std::string> teamPlayers;  ///< nicknames, as the member list showed them last
  std::string matchRoom;                 ///< as the match's waiting panel named it ("" when it went by unseen)
  bool done = false;                     ///< the match scene has loaded
};

class TeamBot {
 public:
  explicit TeamBot(TeamPlan plan) : m_plan(std::move(plan)) {}

  /// Starts on the lobby screen; the bot object must outlive the script.
  BotTask Play(Bot& bot);
  const TeamReport& Report() const { return m_report; }

 private:
  BotTask OpenModes(Bot& bot);
  BotTask Lead(Bot& bot);
  BotTask Invite(Bot& bot);
  BotTask AcceptInvitation(Bot& bot);
  BotTask FreeJoin(Bot& bot);
  /// Until the member list names a room; records it.
  BotTask InTeamRoom(Bot& bot, double timeout);
  /// Until the match scene has loaded; the waiting panel's room is recorded on the way.
  BotTask ToMatch(Bot& bot);
  std::string MemberText(Bot& bot);

  TeamPlan m_plan;
  TeamReport m_report;
};

}  // namespace ferrox::bots
