/*
 * Scripts one side of a two-bot friendship as a chain of coroutines, each paced by what the screen
 * shows. Play awaits the steps in order; most start on the lobby panel and return to it, but
 * OpenChat stops in the mail window, which Send needs open. Waits for a screen are bounded by
 * screenTimeout, while the loops that depend on the peer reopen a list until stepTimeout has
 * passed. A step that can't go on throws BotError, which ends the script with m_report filled in
 * only up to that point.
 */
#include "game/bots/social_bot.h"

#include "game/bots/lobby_screens.h"

namespace ferrox::bots {

namespace {
// A string_view doesn't convert to std::string implicitly, hence the explicit copy.
std::string S(std::string_view v) { return std::string(v); }
}  // namespace

BotTask SocialBot::Play(Bot& bot) {
  co_await bot.Showing(S(lobby::kLobbyPanel), m_plan.screenTimeout);
  co_await bot.Seconds(m_plan.reactionSeconds);
  // Friends from an earlier run skip the application.
  bool friends = false;
  co_await IsFriend(bot, friends);
  if (friends)
    m_report.friendStep = "already friends";
  else if (m_plan.applicant)
    co_await Apply(bot);
  else
    co_await Agree(bot);

  // One OpenChat serves both sends: a refused text leaves the bot in the writing window, so the
  // greeting can be typed there without reopening the friend list. Only the accepted send returns
  // to the lobby, where Converse starts.
  co_await OpenChat(bot);
  if (!m_plan.badWordText.empty()) co_await Send(bot, m_plan.badWordText, true);
  co_await Send(bot, "你好，" + m_plan.peerNick + "！一起打一局吗？", false);
  // Ends once it has replied and read the peer's reply: the friendship must
  // outlast the peer's last message.
  co_await Converse(bot);
  // By now Converse has opened at least two of the peer's messages, the one it answered and the
  // peer's reply, so a read one is expected in the list.
  co_await RemoveReadNotice(bot);
  if (m_plan.applicant && m_plan.unfriend) co_await Unfriend(bot);
  co_await Ranking(bot);
  m_report.done = true;
}

BotTask SocialBot::Apply(Bot& bot) {
  bot.Click(lobby::kAddFriendButton);
  co_await bot.Showing(S(lobby::kAddFriendPanel), m_plan.screenTimeout);
  co_await bot.Seconds(m_plan.reactionSeconds);
  bot.Type(lobby::kFriendIdInput, m_plan.peerId);
  bot.Click(lobby::kApplyButton);
  co_await bot.Showing(S(lobby::kLobbyPanel), m_plan.screenTimeout);
  m_report.friendStep = "applied";
}

BotTask SocialBot::Agree(Bot& bot) {
  const std::string sentence = lobby::ApplicationFrom(m_plan.peerNick);
  const double deadline = bot.Now() + m_plan.stepTimeout;
  // Each round waits for the time left, but at least 1 s: with 0.4 s to go it still waits up to 1
  // s, so the limit is never zero or negative.
  for (;;) {
    // The marker lights when the lobby's periodic fetch brings anything unread.
    co_await bot.Showing(S(lobby::kNewTag), std::max(1.0, deadline - bot.Now()));
    co_await OpenNotices(bot);
    // Any unread notice lights the marker, so the list may hold no application from this peer; the
    // round then closes it and tries again.
    const auto rows = UnreadRowsSaying(bot, sentence);
    if (!rows.empty()) {
      bot.Click(rows.back().path);
      co_await bot.Showing(S(lobby::kMailPanel), m_plan.screenTimeout);
      co_await bot.Seconds(m_plan.reactionSeconds);
      // Checked once, without waiting, since the mail panel is already up and the reaction time
      // has passed.
      if (!bot.IsShowing(lobby::kAgreeButton))
        throw BotError("the application of " + m_plan.peerNick + " has no agree button");
      bot.Click(lobby::kAgreeButton);
      // The mail window must be gone and the notice list back before CloseTo, which clicks the
      // list's close button without checking for it first.
      co_await bot.Hidden(S(lobby::kMailPanel), m_plan.screenTimeout);
      co_await bot.Showing(S(lobby::kNoticePanel), m_plan.screenTimeout);
      co_await CloseTo(bot, lobby::kNoticeClose);
      m_report.friendStep = "agreed";
      co_return;
    }
    co_await CloseTo(bot, lobby::kNoticeClose);
    // Tested after the look at the list, so an application that came in just before the deadline
    // is still accepted.
    if (bot.Now() > deadline) throw BotError("no friend application from " + m_plan.peerNick + " arrived");
    co_await bot.Seconds(2);
  }
}

// Ends in the peer's mail window with the send button showing. An applicant gets here before the
// peer may have agreed, so a missing row is no error until stepTimeout is over; the list is closed
// and reopened each round.
BotTask SocialBot::OpenChat(Bot& bot) {
  const double deadline = bot.Now() + m_plan.stepTimeout;
  for (;;) {
    co_await bot.Seconds(m_plan.reactionSeconds);
    bot.Click(lobby::kFriendsButton);
    co_await bot.Showing(S(lobby::kFriendListPanel), m_plan.screenTimeout);
    co_await bot.Seconds(m_plan.reactionSeconds);
    const auto rows = RowsSaying(bot, lobby::kFriendRows, m_plan.peerNick);
    if (!rows.empty()) {
      bot.Click(rows.front().path);
      co_await bot.Showing(S(lobby::kSendButton), m_plan.screenTimeout);
      co_return;
    }
    co_await CloseTo(bot, lobby::kFriendListClose);
    if (bot.Now() > deadline) throw BotError(m_plan.peerNick + " never appeared in the friend list");
    co_await bot.Seconds(2);
  }
}

// Types and sends one text, then judges the outcome by which screen shows up: the message panel
// means refused, the lobby means sent. The text is taken by value so that the coroutine owns it
// across its suspensions.
BotTask SocialBot::Send(Bot& bot, std::string text, bool expectRefusal, bool isReply) {
  co_await bot.Seconds(m_plan.reactionSeconds);
  bot.Type(lobby::kMailInput, text);
  bot.Click(lobby::kSendButton);
  const std::vector<std::string> outcomes{S(lobby::kMessagePanel), S(lobby::kLobbyPanel)};
  // The result is an index into outcomes, so the order of the two entries matters to the test for
  // 0 below.
  const int shown = co_await bot.AnyShowing(outcomes, m_plan.screenTimeout);
  if (shown == 0) {
    const std::string said = bot.Label(lobby::kMessageText);
    // Recorded before the check, so the report keeps the panel's text even when the refusal ends
    // the script.
    m_report.messages.push_back(said);
    co_await bot.Seconds(m_plan.reactionSeconds);
    bot.Click(lobby::kMessageOk);
    // Only a refusal that was expected and names the listed word passes; one for another reason
    // throws even when expectRefusal is set.
    if (!expectRefusal || said.find(lobby::kMsgBadWord) == std::string::npos)
      throw BotError("sending \"" + text + "\" was refused: \"" + said + "\"");
    // Back in the window it was writing in.
    co_await bot.Showing(S(lobby::kSendButton), m_plan.screenTimeout);
    m_report.chat = "refused";
    co_return;
  }
  if (expectRefusal) throw BotError("a message with a listed word was sent: \"" + text + "\"");
  // After a refused first text, chat goes from "refused" to "refused, sent"; without one it is
  // plain "sent". Replies leave it alone, as Converse records them in its own field.
  if (!isReply) m_report.chat = m_report.chat.empty() ? "sent" : m_report.chat + ", sent";
}

// The answer comes back through the reference, so the caller's variable has to live until the
// await finishes; Play keeps it in its own frame.
BotTask SocialBot::IsFriend(Bot& bot, bool& result) {
  co_await bot.Seconds(m_plan.reactionSeconds);
  bot.Click(lobby::kFriendsButton);
  co_await bot.Showing(S(lobby::kFriendListPanel), m_plan.screenTimeout);
  co_await bot.Seconds(m_plan.reactionSeconds);
  result = !RowsSaying(bot, lobby::kFriendRows, m_plan.peerNick).empty();
  co_await CloseTo(bot, lobby::kFriendListClose);
}

BotTask SocialBot::Converse(Bot& bot) {
  // Opening messages and replies appear in the list under the same sentence, so this prefix on the
  // content is what tells them apart. A peer that wrote "你好" is answered with "收到：你好".
  static constexpr std::string_view kReplyPrefix = "收到：";
  const std::string sentence = lobby::MessageFrom(m_plan.peerNick);
  // One deadline for the whole exchange, not one per message, and it is tested only when nothing
  // unread is left.
  const double deadline = bot.Now() + m_plan.stepTimeout;
  // Two separate flags, because the peer's reply can be read before or after this bot has sent its
  // own.
  bool replied = false, gotReply = false;
  while (!replied || !gotReply) {
    co_await OpenNotices(bot);
    const auto unread = UnreadRowsSaying(bot, sentence);
    if (unread.empty()) {
      co_await CloseTo(bot, lobby::kNoticeClose);
      if (bot.Now() > deadline)
        throw BotError(std::string(replied ? "no reply" : "no message") + " from " + m_plan.peerNick + " arrived");
      co_await bot.Seconds(2);
      continue;
    }
    // The list is newest first; a person reads the oldest unread first.
    bot.Click(unread.back().path);
    co_await bot.Showing(S(lobby::kReplyButton), m_plan.screenTimeout);
    co_await bot.Seconds(m_plan.reactionSeconds);
    const std::string text = bot.Label(lobby::kMailContent);
    // rfind from position 0 can match only at the very start, so a prefix further into the text
    // doesn't count as a reply.
    if (text.rfind(kReplyPrefix, 0) == 0) {
      gotReply = true;
      bot.Click(lobby::kMailClose);
      co_await bot.Hidden(S(lobby::kMailPanel), m_plan.screenTimeout);
      co_await bot.Showing(S(lobby::kNoticePanel), m_plan.screenTimeout);
      co_await CloseTo(bot, lobby::kNoticeClose);
      continue;
    }
    if (replied) {  // another message: read, nothing to add
      bot.Click(lobby::kMailClose);
      co_await bot.Showing(S(lobby::kNoticePanel), m_plan.screenTimeout);
      co_await CloseTo(bot, lobby::kNoticeClose);
      continue;
    }
    m_report.read = text;
    bot.Click(lobby::kReplyButton);
    co_await bot.Showing(S(lobby::kSendButton), m_plan.screenTimeout);
    // An accepted send lands on the lobby, which is where the next round's OpenNotices has to
    // start.
    co_await Send(bot, std::string(kReplyPrefix) + text, false, true);
    m_report.reply = "replied";
    replied = true;
  }
}

BotTask SocialBot::RemoveReadNotice(Bot& bot) {
  co_await OpenNotices(bot);
  const std::string sentence = lobby::MessageFrom(m_plan.peerNick);
  std::string path;
  // "IsRead" shows while a notice is still unread, so a hidden one marks a read notice. The loop
  // doesn't stop at the first match: the last, and thus the oldest, is removed.
  for (auto& row : RowsSaying(bot, lobby::kNoticeRows, sentence))
    if (!bot.IsShowing(row.path + "/IsRead")) path = row.path;
  if (path.empty()) throw BotError("no read message from " + m_plan.peerNick + " to remove");
  bot.Click(path);
  co_await bot.Showing(S(lobby::kRemoveMailButton), m_plan.screenTimeout);
  co_await bot.Seconds(m_plan.reactionSeconds);
  bot.Click(lobby::kRemoveMailButton);
  co_await bot.Showing(S(lobby::kNoticePanel), m_plan.screenTimeout);
  co_await bot.Seconds(m_plan.reactionSeconds);
  // New notices may have come in meanwhile, so the row count says nothing
  // here; the server's view, printed at the end, is what to check.
  co_await CloseTo(bot, lobby::kNoticeClose);
  m_report.notice = "removed";
}

// Reuses OpenChat because the remove button sits in the same window as the send button.
BotTask SocialBot::Unfriend(Bot& bot) {
  co_await OpenChat(bot);
  co_await bot.Seconds(m_plan.reactionSeconds);
  bot.Click(lobby::kRemovePlayerButton);
  // The list is fetched again after the removal.
  co_await bot.Hidden(S(lobby::kMailPanel), m_plan.screenTimeout);
  co_await bot.Showing(S(lobby::kFriendListPanel), m_plan.screenTimeout);
  co_await bot.Seconds(m_plan.reactionSeconds);
  if (!RowsSaying(bot, lobby::kFriendRows, m_plan.peerNick).empty())
    throw BotError(m_plan.peerNick + " is still listed after the removal");
  co_await CloseTo(bot, lobby::kFriendListClose);
  m_report.unfriend = "removed peer";
}

BotTask SocialBot::Ranking(Bot& bot) {
  co_await bot.Seconds(m_plan.reactionSeconds);
  bot.Click(lobby::kRankButton);
  co_await bot.Showing(S(lobby::kRankPanel), m_plan.screenTimeout);
  // The first row's name stands for the whole page: while it is empty, the ranking counts as not
  // yet loaded.
  const std::string firstName = S(lobby::kRankRows) + "/Row0/UserName";
  co_await bot.Until([&] { return !bot.Label(firstName).empty(); }, m_plan.screenTimeout, "the ranking to fill");
  // Rows without a name are left out, so 10 rows with 7 names give "7 on page 1, " followed by the
  // text of the bot's own place.
  int filled = 0;
  for (auto& row : bot.Children(lobby::kRankRows))
    if (!bot.Label(row.path + "/UserName").empty()) ++filled;
  // A person pages forward and back.
  bot.Click(lobby::kRankNext);
  co_await bot.Seconds(0.5);
  bot.Click(lobby::kRankPrev);
  co_await bot.Until([&] { return !bot.Label(firstName).empty(); }, m_plan.screenTimeout, "page 1 to come back");
  const std::string place = bot.Label(lobby::kMyRank);
  co_await CloseTo(bot, lobby::kRankClose);
  m_report.ranking = std::to_string(filled) + " on page 1, " + place;
}

BotTask SocialBot::OpenNotices(Bot& bot) {
  co_await bot.Seconds(m_plan.reactionSeconds);
  bot.Click(lobby::kNoticeButton);
  co_await bot.Showing(S(lobby::kNoticePanel), m_plan.screenTimeout);
  co_await bot.Seconds(m_plan.reactionSeconds);
}

// The closing pause lets the next step click straight away.
BotTask SocialBot::CloseTo(Bot& bot, std::string_view closeButton) {
  co_await bot.Seconds(m_plan.reactionSeconds);
  bot.Click(closeButton);
  co_await bot.Showing(S(lobby::kLobbyPanel), m_plan.screenTimeout);
  co_await bot.Seconds(m_plan.reactionSeconds);
}

// Keeps the list's order, so back() is the oldest unread notice and front() the newest.
std::vector<ChildInfo> SocialBot::UnreadRowsSaying(Bot& bot, const std::string& sentence) {
  std::vector<ChildInfo> out;
  for (auto& row : RowsSaying(bot, lobby::kNoticeRows, sentence))
    if (bot.IsShowing(row.path + "/IsRead")) out.push_back(std::move(row));
  return out;
}

// The whole label has to equal the sentence, so a nickname that merely contains the peer's doesn't
// match. Rows without a readable label are skipped.
std::vector<ChildInfo> SocialBot::RowsSaying(Bot& bot, std::string_view list, const std::string& sentence) {
  std::vector<ChildInfo> out;
  for (auto& row : bot.Rows(list)) {
    auto text = bot.view().ReadLabel(row.path + "/NickTxt");
    if (text && *text == sentence) out.push_back(std::move(row));
  }
  return out;
}

}  // namespace ferrox::bots
