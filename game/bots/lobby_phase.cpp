/*
 * Runs the fleet through the lobby in pairs and turns the outcome into tables. PlayRun::Lobby
 * takes the account ids and nicknames gathered at sign-in, gives each paired bot its partner's as
 * client options, runs the group and merges what it reports into m_results. FormatLobbyTable then
 * shows the bots' side from those results, while ServerView asks the account server for its own.
 * Lobby therefore has to come after a sign-in that worked for the whole fleet, and before the
 * lobby table is formatted.
 */
#include "game/bots/lobby_phase.h"

#include <algorithm>
#include <cctype>
#include <ostream>

#include <nlohmann/json.hpp>

#include "game/bots/bot_memory.h"
#include "game/bots/play_run.h"
#include "game/bots/stop_signals.h"
#include "game/bots/text_table.h"

namespace ferrox::bots {

std::vector<LobbyPairing> PairUp(std::size_t fleetSize) {
  std::vector<LobbyPairing> pairs;
  // Five bots give (0,1) and (2,3), and bot 4 stays out. Writing the bound as i + 1 keeps an empty
  // fleet from wrapping around, as fleetSize - 1 would.
  for (std::size_t i = 0; i + 1 < fleetSize; i += 2) pairs.push_back({i, i + 1, i == 0});
  return pairs;
}

std::vector<std::string> LobbyArgs(const BotResult& peer, bool applicant, bool unfriend,
                                   const std::string& badWordText) {
  std::vector<std::string> a{"--friend-id", peer.uid, "--friend-nick", peer.nick};
  if (applicant) a.push_back("--applicant");
  // Only the applying side gets the refused message, and an empty text leaves the option out
  // altogether.
  if (applicant && !badWordText.empty()) a.insert(a.end(), {"--bad-word-text", badWordText});
  if (unfriend) a.push_back("--unfriend");
  return a;
}

std::string RankingInWords(const std::string& cell) {
  // "N on page 1, LABEL P": the rows filled and the own place the label shows.
  const std::size_t on = cell.find(" on page 1, ");
  const std::size_t digits = cell.find_last_of("0123456789");
  // The cell has to start with digits that run right up to " on page 1, "; anything else is
  // returned unchanged.
  if (on == std::string::npos || on == 0 || cell.find_first_not_of("0123456789") != on || digits == std::string::npos ||
      digits < on)
    return cell;
  std::size_t first = digits;
  while (first > on && std::isdigit(static_cast<unsigned char>(cell[first - 1]))) --first;
  // The separator is 12 characters long, so the label begins at on + 12. If the label holds no
  // number, the last digit found is the 1 of "page 1", which lies before that point, and the cell
  // stays as it is. In "9 on page 1, 我的排名 2" the 2 lies beyond it and becomes the own rank.
  if (first <= on + 12) return cell;
  return "page 1 lists " + cell.substr(0, on) + " players, own rank " + cell.substr(first, digits + 1 - first);
}

std::string FormatLobbyTable(const std::vector<BotResult>& results) {
  std::vector<std::vector<std::string>> rows{
      {"bot", "friend", "chat", "reply", "notice", "unfriend", "ranking", "seconds"}};
  for (const auto& r : results) {
    const nlohmann::json social =
        r.line.is_object() ? r.line.value("social", nlohmann::json::object()) : nlohmann::json();
    // A missing, empty or non-string entry shows as "-", so a bot that sent no report still gets a
    // full row.
    auto cell = [&](const char* key) {
      const std::string v = social.is_object() && social.contains(key) && social[key].is_string()
                                ? social[key].get<std::string>()
                                : std::string();
      return v.empty() ? std::string("-") : v;
    };
    const bool inLobby = r.line.is_object() && r.line.contains("lobbySeconds") && r.line["lobbySeconds"].is_number();
    rows.push_back({r.bot, cell("friend"), cell("chat"), cell("reply"), cell("notice"), cell("unfriend"),
                    cell("ranking") == "-" ? "-" : RankingInWords(cell("ranking")),
                    inLobby ? Seconds(r.line["lobbySeconds"].get<double>()) : "-"});
  }
  return AlignedTable(rows, true);
}

std::string ServerView(const PlaySettings& st, const std::string& address, const std::vector<BotResult>& bots,
                       PlayClock& clock) {
  std::vector<std::vector<std::string>> rows{{"bot", "account id", "friends on the server", "unread notices"}};
  for (const auto& b : bots) {
    // A bot without an account id has nothing to ask about, and stoul would throw on the empty
    // string.
    if (b.uid.empty()) continue;
    const unsigned long uid = std::stoul(b.uid);
    const nlohmann::json self{{"selfid", uid}};
    const std::string signIn = BotMemory(st.varDir + "/bots/" + b.bot).Path();
    // "?" stays when the server gave no usable answer, which keeps that case apart from "none" and
    // 0.
    std::string friends = "?", unread = "?";
    if (auto f =
            AskAccountServer(st, address, "C2SFRXFreindListInfo", self, "Enum_S2CFRXFreindListResult", signIn, clock);
        f.is_object()) {
      friends.clear();
      for (const auto& u : f.value("userList", nlohmann::json::array()))
        friends += (friends.empty() ? "" : ", ") + u.value("nick", std::string("?"));
      if (friends.empty()) friends = "none";
    }
    if (auto n = AskAccountServer(st, address, "C2SFRXGetFriendAplyListInfo", self,
                                  "Enum_S2CFRXgetFriendAplyListResult", signIn, clock);
        n.is_object()) {
      // Counts unread entries over all six lists. An entry without isRead counts as unread; in
      // messageList the bot's own messages are skipped, as they are not news to it.
      int count = 0;
      for (const std::string list :
           {"agreeList", "aplyList", "messageList", "refuseList", "invateList", "removeFriend"})
        for (const auto& e : n.value(list, nlohmann::json::array()))
          if (!e.value("isRead", false) && !(list == "messageList" && e.value("userid", 0ul) == uid)) ++count;
      unread = std::to_string(count);
    }
    rows.push_back({b.bot, b.uid, friends, unread});
  }
  return AlignedTable(rows, false);
}

std::optional<int> PlayRun::Lobby() {
  if (!m_st.lobby || !m_allSignedIn) return std::nullopt;
  // Friends tell each other their account ids; here the organiser does.
  std::vector<Client> lobby(m_fleet.size());
  // With no listed word the text stays empty, and LobbyArgs then drops the option.
  const std::string badWordText = m_listedWord.empty() ? "" : "吃我一枪，" + m_listedWord;
  for (std::size_t i = 0; i < m_fleet.size(); ++i) lobby[i].member = m_fleet[i];
  for (const LobbyPairing& p : PairUp(m_fleet.size())) {
    // The arguments cross over: each side is given the other's id and nickname. This relies on
    // m_results having the same order as m_fleet.
    lobby[p.applicant].extraArgs = LobbyArgs(m_results[p.peer], true, p.unfriend, badWordText);
    lobby[p.peer].extraArgs = LobbyArgs(m_results[p.applicant], false, false, "");
  }
  std::vector<Client> paired;
  // Remembers each paired client's fleet index, because unpaired bots are left out of the group.
  // Empty extraArgs mark those, since LobbyArgs always returns at least the friend's id and
  // nickname.
  std::vector<std::size_t> where;
  for (std::size_t i = 0; i < lobby.size(); ++i)
    if (!lobby[i].extraArgs.empty()) paired.push_back(std::move(lobby[i])), where.push_back(i);
  m_out << "lobby: " << paired.size() / 2 << " pairs befriend each other, chat and look at the ranking\n";
  // With a lobbyTimeout of 120 and a clientTimeout of 60 the second limit is 110; it never drops
  // below clientTimeout.
  RunGroup(paired, {"lobby", m_st.lobbyTimeout, std::max(m_st.clientTimeout, m_st.lobbyTimeout - 10), m_st.progress,
                    m_runStart});
  // On a stop request the sign-in results stay untouched and m_lobbyRan is not set here.
  if (StopSignals::Requested()) return std::nullopt;
  for (std::size_t k = 0; k < paired.size(); ++k) {
    BotResult& r = m_results[where[k]];
    const BotResult& l = paired[k].result;
    if (l.line.is_object() && l.line.contains("social")) r.line["social"] = l.line["social"];
    r.line["lobbySeconds"] = l.seconds;
    // A lobby failure overrides a good sign-in, but a good lobby run never lifts an earlier
    // failure.
    if (l.status != BotStatus::Ready) {
      r.status = BotStatus::Failed;
      r.failure = "lobby: " + (l.failure.empty() ? std::string("no report") : l.failure);
    }
  }

  m_lobbyRan = true;
  return std::nullopt;
}

}  // namespace ferrox::bots
