#pragma once
// The lobby bot: plays the friend screens with one peer the way two friends
// would. The applicant types the peer's account id (told by whoever runs the
// bots) and applies; the other finds the application among its notices and
// agrees. Both then write to each other, open and read the other's message,
// reply, and remove a read notice; an applicant may end the friendship.
// Every bot finally looks at the kill ranking.

#include <string>
#include <vector>

#include "game/bots/bot.h"

namespace ferrox::bots {

struct SocialPlan {
  bool applicant = false;   ///< applies; otherwise waits for the application and agrees
  std::string peerId;       ///< the peer's account id, as a person would type it
  std::string peerNick;     ///< the peer's nickname, as the lists show it
  std::string badWordText;  ///< tried first as the first message; empty: none
  bool unfriend = false;    ///< applicant only: removes the peer at the end
  double reactionSeconds = 0.2;
  double stepTimeout = 60;    ///< longest wait for the peer's side of one step
  double screenTimeout = 20;  ///< longest wait for a screen to show
};

struct SocialReport {
  std::string friendStep;             ///< "applied" or "agreed"
  std::string chat;                   ///< "sent", or "refused, sent" after the listed word
  std::string read;                   ///< the peer's message as the mail window showed it
  std::string reply;                  ///< "replied"
  std::string notice;                 ///< "removed" once a read notice is gone
  std::string unfriend;               ///< "removed peer" when it ended the friendship
  std::string ranking;                ///< "N on page 1, place P"
  std::vector<std::string> messages;  ///< message panel texts it read
  bool done = false;
};

class SocialBot {
 public:
  explicit SocialBot(SocialPlan plan) : m_plan(std::move(plan)) {}

  /// Starts on the lobby screen; the bot object must outlive the script.
  BotTask Play(Bot& bot);
  const SocialReport& Report() const { return m_report; }

 private:
  BotTask Apply(Bot& bot);
  BotTask Agree(Bot& bot);
  BotTask OpenChat(Bot& bot);
  BotTask Send(Bot& bot, std::string text, bool expectRefusal, bool isReply = false);
  /// Reads the peer's messages, replies to the first, until the peer's reply is read.
  BotTask Converse(Bot& bot);
  BotTask IsFriend(Bot& bot, bool& result);
  BotTask RemoveReadNotice(Bot& bot);
  BotTask Unfriend(Bot& bot);
  BotTask Ranking(Bot& bot);
  /// Opens the notice list from the lobby.
  BotTask OpenNotices(Bot& bot);
  /// Back to the lobby from the list that is showing.
  BotTask CloseTo(Bot& bot, std::string_view closeButton);

  /// The rows of `list` whose "NickTxt" reads `sentence`.
  std::vector<ChildInfo> RowsSaying(Bot& bot, std::string_view list, const std::string& sentence);
  /// The notice rows reading `sentence` with their unread marker showing.
  std::vector<ChildInfo> UnreadRowsSaying(Bot& bot, const std::string& sentence);

  SocialPlan m_plan;
  SocialReport m_report;
};

}  // namespace ferrox::bots
