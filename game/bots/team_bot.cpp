/*
 * Takes one bot from the lobby to the loaded match scene. Play waits for the room server, then
 * runs Lead, FreeJoin or AcceptInvitation according to the plan, and all three routes meet in
 * ToMatch. Whether the bot is in a team room, and who else is, is read from the text of the member
 * list, which MemberText fetches and the team:: helpers parse. Waits on a screen use screenTimeout
 * and waits on the partner mostly stepTimeout; an unmet need throws BotError.
 */
#include "game/bots/team_bot.h"

#include <algorithm>
#include <filesystem>

#include "game/bots/lobby_screens.h"
#include "game/bots/team_screens.h"

namespace ferrox::bots {

namespace {
std::string S(std::string_view v) { return std::string(v); }

// Compares whole nicknames: "Anna" in the list doesn't satisfy a wait for "Ann".
bool Lists(const std::vector<std::string>& players, const std::string& nick) {
  return std::find(players.begin(), players.end(), nick) != players.end();
}
}  // namespace

BotTask TeamBot::Play(Bot& bot) {
  m_report.role = m_plan.leader ? "leader" : "member";
  co_await bot.Showing(S(lobby::kLobbyPanel), m_plan.screenTimeout);
  // The team button shows once the lobby is on the room server; a refusal is
  // written under it.
  auto refused = [&] { return bot.view().ReadLabel(team::kTeamStatus).value_or("") == team::kMsgRoomRefused; };
  // A refusal also ends the wait, so it is reported at once instead of after the full stepTimeout.
  // A member list that is already showing counts as connected too.
  co_await bot.Until([&] { return bot.IsShowing(team::kTeamButton) || bot.IsShowing(team::kMemberList) || refused(); },
                     m_plan.stepTimeout, "the lobby to connect to the room server");
  if (refused()) throw BotError("the room server refused the connection (" + std::string(team::kMsgRoomRefused) + ")");
  // The leader test comes first because freeJoin is valid for both roles: a leader with it set
  // still goes to Lead, which then opens a room for anyone.
  if (m_plan.leader)
    co_await Lead(bot);
  else if (m_plan.freeJoin)
    co_await FreeJoin(bot);
  else
    co_await AcceptInvitation(bot);
  co_await ToMatch(bot);
  if (!m_plan.stayUntilFile.empty()) {
    const std::string what = "every team to reach the match (" + m_plan.stayUntilFile + ")";
    // Twice the usual limit, 120 s with the default stepTimeout, since this depends on other teams
    // and not just on the partner.
    co_await bot.Until([this] { return std::filesystem::exists(m_plan.stayUntilFile); }, 2 * m_plan.stepTimeout, what);
  }
  m_report.done = true;
}

// A hidden list reads as empty, so text left in it can't pass for a current team room.
std::string TeamBot::MemberText(Bot& bot) {
  if (!bot.IsShowing(team::kMemberList)) return {};
  return bot.view().ReadLabel(team::kMemberList).value_or("");
}

// Ends with the create button showing and the reaction time spent, so callers click their choice
// straight away.
BotTask TeamBot::OpenModes(Bot& bot) {
  co_await bot.Seconds(m_plan.reactionSeconds);
  bot.Click(team::kTeamButton);
  co_await bot.Showing(S(team::kModeSiDou), m_plan.screenTimeout);
  co_await bot.Seconds(m_plan.reactionSeconds);
  bot.Click(team::kModeSiDou);
  co_await bot.Showing(S(team::kCreateButton), m_plan.screenTimeout);
  co_await bot.Seconds(m_plan.reactionSeconds);
}

BotTask TeamBot::InTeamRoom(Bot& bot, double timeout) {
  co_await bot.Until([&] { return !team::RoomNameIn(MemberText(bot)).empty(); }, timeout,
                     "the team room's member list");
  // The players are a first snapshot, often without the partner; Lead takes it again once the
  // partner is in.
  m_report.teamRoom = team::RoomNameIn(MemberText(bot));
  m_report.teamPlayers = team::PlayersIn(MemberText(bot));
}

BotTask TeamBot::Lead(Bot& bot) {
  co_await OpenModes(bot);
  // The room is opened before anyone is invited, because accepting an invitation leads into the
  // inviter's room.
  bot.Click(m_plan.freeJoin ? team::kOpenTeamButton : team::kCreateButton);
  co_await InTeamRoom(bot, m_plan.screenTimeout);
  if (m_plan.freeJoin)
    m_report.how = "open team";
  else
    co_await Invite(bot);
  const std::string partnerIn = m_plan.partnerNick + " in the member list";
  co_await bot.Until([&] { return Lists(team::PlayersIn(MemberText(bot)), m_plan.partnerNick); }, m_plan.stepTimeout,
                     partnerIn);
  // Read again so that the report lists the partner as well.
  m_report.teamPlayers = team::PlayersIn(MemberText(bot));
  if (!m_plan.matchAfterFile.empty()) {
    const std::string what = "the word to start matchmaking (" + m_plan.matchAfterFile + ")";
    co_await bot.Until([this] { return std::filesystem::exists(m_plan.matchAfterFile); }, 2 * m_plan.stepTimeout, what);
  }
  co_await bot.Seconds(m_plan.reactionSeconds);
  bot.Click(team::kStartMatchButton);
}

BotTask TeamBot::Invite(Bot& bot) {
  co_await bot.Seconds(m_plan.reactionSeconds);
  bot.Click(lobby::kFriendsButton);
  co_await bot.Showing(S(lobby::kFriendListPanel), m_plan.screenTimeout);
  co_await bot.Seconds(m_plan.reactionSeconds);
  std::string row;
  // The friend list is looked at once, with no retry: the friendship has to exist before the team
  // step begins, or the throw below ends the script.
  for (auto& r : bot.Rows(lobby::kFriendRows))
    if (bot.view().ReadLabel(r.path + "/NickTxt").value_or("") == m_plan.partnerNick) row = r.path;
  if (row.empty()) throw BotError(m_plan.partnerNick + " is not in the friend list to invite");
  bot.Click(row);
  co_await bot.Showing(S(team::kInviteButton), m_plan.screenTimeout);
  co_await bot.Seconds(m_plan.reactionSeconds);
  bot.Click(team::kInviteButton);
  // Inviting closes the mail window onto the friend list, not the lobby, so that list still has to
  // be closed.
  co_await bot.Hidden(S(lobby::kMailPanel), m_plan.screenTimeout);
  co_await bot.Showing(S(lobby::kFriendListPanel), m_plan.screenTimeout);
  co_await bot.Seconds(m_plan.reactionSeconds);
  bot.Click(lobby::kFriendListClose);
  co_await bot.Showing(S(lobby::kLobbyPanel), m_plan.screenTimeout);
  m_report.how = "invited";
}

BotTask TeamBot::AcceptInvitation(Bot& bot) {
  const std::string sentence = team::InvitationFrom(m_plan.partnerNick);
  const double deadline = bot.Now() + m_plan.stepTimeout;
  for (;;) {
    // The marker lights for any unread notice, so one round may find no invitation. The wait is
    // the time left, but at least 1 s, which keeps the last round from getting a zero or negative
    // limit.
    co_await bot.Showing(S(lobby::kNewTag), std::max(1.0, deadline - bot.Now()));
    co_await bot.Seconds(m_plan.reactionSeconds);
    bot.Click(lobby::kNoticeButton);
    co_await bot.Showing(S(lobby::kNoticePanel), m_plan.screenTimeout);
    co_await bot.Seconds(m_plan.reactionSeconds);
    std::string row;
    // "IsRead" shows while a notice is unread, so an invitation opened in an earlier run isn't
    // taken for a new one.
    for (auto& r : bot.Rows(lobby::kNoticeRows))
      if (bot.view().ReadLabel(r.path + "/NickTxt").value_or("") == sentence && bot.IsShowing(r.path + "/IsRead"))
        row = r.path;  // the list is newest first: the last is the oldest unread
    if (!row.empty()) {
      bot.Click(row);
      co_await bot.Showing(S(lobby::kAgreeButton), m_plan.screenTimeout);
      co_await bot.Seconds(m_plan.reactionSeconds);
      bot.Click(lobby::kAgreeButton);
      // The game switches scene and joins the inviter's room there.
      co_await InTeamRoom(bot, m_plan.stepTimeout);
      m_report.how = "accepted invitation";
      co_return;
    }
    co_await bot.Seconds(m_plan.reactionSeconds);
    bot.Click(lobby::kNoticeClose);
    co_await bot.Showing(S(lobby::kLobbyPanel), m_plan.screenTimeout);
    // Tested only after the list was searched, so an invitation arriving at the last moment still
    // counts.
    if (bot.Now() > deadline) throw BotError("no invitation from " + m_plan.partnerNick + " arrived");
    co_await bot.Seconds(2);
  }
}

// Clicks the join button until a room takes the bot in. Each round ends either in a named room or
// with the panel's "no team" text, and the deadline is tested only after the latter.
BotTask TeamBot::FreeJoin(Bot& bot) {
  co_await OpenModes(bot);
  const double deadline = bot.Now() + m_plan.stepTimeout;
  for (;;) {
    bot.Click(team::kFreeJoinButton);
    // Joined, or told there is no open team (the panel then offers the choice again).
    co_await bot.Until(
        [&] {
          return !team::RoomNameIn(MemberText(bot)).empty() ||
                 bot.view().ReadLabel(team::kStatusLabel).value_or("") == team::kMsgNoTeam;
        },
        m_plan.screenTimeout, "a team room or word that there is none");
    if (!team::RoomNameIn(MemberText(bot)).empty()) break;
    if (bot.Now() > deadline) throw BotError("no open team to join");
    co_await bot.Showing(S(team::kFreeJoinButton), m_plan.screenTimeout);
    // The old "no team" text has to clear before the next click; otherwise the next round's wait
    // would be met by it at once, before the new attempt had an answer.
    co_await bot.Until([&] { return bot.view().ReadLabel(team::kStatusLabel).value_or("") != team::kMsgNoTeam; },
                       m_plan.screenTimeout, "the panel to offer the choice again");
    co_await bot.Seconds(1);
  }
  // The list already names the room here, so this mainly records it and the players.
  co_await InTeamRoom(bot, m_plan.screenTimeout);
  m_report.how = "free join";
}

BotTask TeamBot::ToMatch(Bot& bot) {
  // AnyShowing returns an index into this list, so the waiting panel has to stay second for the
  // test against 1 below.
  const std::vector<std::string> next{S(team::kMatchSceneMarker), S(team::kMatchWaitPlayers)};
  // The leader's matchmaking and a member's 2 s before it looks for the leader.
  if (co_await bot.AnyShowing(next, m_plan.stepTimeout) == 1) {
    auto named = [&] { return team::RoomNameIn(bot.view().ReadLabel(team::kMatchWaitPlayers).value_or("")); };
    // The scene marker ends this wait too: if the match loads before the panel names its room,
    // matchRoom stays empty and the script goes on.
    co_await bot.Until([&] { return !named().empty() || bot.IsShowing(team::kMatchSceneMarker); }, m_plan.screenTimeout,
                       "the match room's name");
    m_report.matchRoom = named();
  }
  co_await bot.Showing(S(team::kMatchSceneMarker), m_plan.screenTimeout);
}

}  // namespace ferrox::bots
