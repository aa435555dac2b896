/*
 * Plays one bot's match and collects what it saw into a report that can be written as JSON.
 * PrepareScene sets up a newly built match scene with the plan's settings and a fight driver, and
 * Play then waits through the match, the return to the lobby and the ranking. The waits themselves
 * do the watching: their conditions call Sample, which copies the flow, scoreboard, own role and
 * voice counts into the shared report. Sample leaves the report alone once the match scene is
 * gone, so the last values seen survive into the lobby.
 */
#include "game/bots/match_play.h"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "client/account/player_info_proxy.h"
#include "client/combat/combat_net.h"
#include "client/match/match_flow.h"
#include "client/session/room_connection.h"
#include "client/voice/voice_network.h"
#include "engine/runtime/engine.h"
#include "engine/scene/game_object.h"
#include "engine/scene/scene.h"
#include "fsm/fsm.h"
#include "fsm/machine.h"
#include "game/bots/lobby_screens.h"
#include "game/bots/match_bot_driver.h"

namespace ferrox::bots {

namespace {

constexpr const char* kMatchScene = "match";
constexpr const char* kLobbyScene = "lobby";
constexpr const char* kTouchControls = "Canvas/TouchControls";
// The spawn machine (on the object of the same name) joins the room its variable names.
constexpr const char* kSpawnObject = "Spawn";
constexpr const char* kRoomVariable = "roomName";
// Rows on a full ranking page; a page with fewer filled ones is taken as the last.
constexpr int kRankRows = 20;
// Bounds the search: at most 25 pages of 20 rows, so 500 places, are looked through.
constexpr int kRankPages = 25;

std::string Row(int i, const char* label) {
  return std::string(lobby::kRankRows) + "/Row" + std::to_string(i) + "/" + label;
}

// Gives -1 for empty text, for anything but digits (a sign or separator too) and for more than
// nine characters. The length limit keeps std::stoi from throwing, as 999999999 still fits an int.
int Number(const std::string& text) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 9) return -1;
  return std::stoi(text);
}

}  // namespace

nlohmann::json MatchReportJson(const MatchReport& r) {
  nlohmann::json board = nlohmann::json::array();
  for (const auto& s : r.scoreboard)
    board.push_back({{"uid", s.player.uid},
                     {"nick", s.player.nick},
                     {"side", s.player.side},
                     {"kills", s.kills},
                     {"deaths", s.deaths}});
  nlohmann::json deaths = nlohmann::json::array();
  for (const auto& d : r.deathList)
    deaths.push_back({{"victim", d.victim}, {"killer", d.killer}, {"weapon", d.weapon}});
  nlohmann::json sent = nlohmann::json::array();
  for (const auto& s : r.submitted) sent.push_back({{"uid", s.uid}, {"win", s.win}, {"kills", s.kills}});
  // Rounds to two decimals: 12.3456 becomes 1234.56, then 1235, then 12.35.
  auto cents = [](double s) { return std::round(s * 100) / 100; };
  // JSON object keys are strings, so each audio group number is written as text.
  nlohmann::json byGroup = nlohmann::json::object();
  for (const auto& [group, frames] : r.voiceHeardByGroup) byGroup[std::to_string(int(group))] = frames;
  return {{"room", r.room},
          {"uid", r.uid},
          {"side", r.side},
          {"kills", r.kills},
          {"deaths", r.deaths},
          {"shots", r.shots},
          {"hits", r.hits},
          {"hitsTaken", r.hitsTaken},
          {"grenades", r.grenades},
          {"meleeKills", r.meleeKills},
          {"voiceSent", cents(r.voiceSent)},
          {"voiceHeard", cents(r.voiceHeard)},
          {"voiceHeardByGroup", byGroup},
          {"roundFps", cents(r.roundFps)},
          {"scoreboard", board},
          {"deathList", deaths},
          {"winner", r.winner},
          {"master", r.master},
          {"submitted", sent},
          {"phase", r.phase},
          {"killsBefore", r.killsBefore},
          {"rankPlace", r.rankPlace},
          {"rankKills", r.rankKills},
          {"rankPage", r.rankPage},
          {"done", r.done}};
}

MatchPlay::MatchPlay(engine::Engine& engine, MatchPlan plan) : m_engine(engine), m_plan(std::move(plan)) {}
// Defined here, where the driver and role types the handles refer to are complete; the header only
// declares them.
MatchPlay::~MatchPlay() = default;

void MatchPlay::PrepareScene(engine::Scene& scene) {
  if (engine::GameObject* o = scene.Find(match::kMatchFlowName))
    if (auto* flow = o->GetComponent<match::MatchFlow>()) {
      match::MatchSettings& s = flow->defaults;
      if (m_plan.killLimit) s.killLimit = *m_plan.killLimit;
      if (m_plan.timeLimit) s.timeLimit = *m_plan.timeLimit;
      if (m_plan.warmUp) s.warmUp = *m_plan.warmUp;
      if (m_plan.expectedPlayers) s.expectedPlayers = *m_plan.expectedPlayers;
    }
  if (!m_plan.room.empty())
    if (engine::GameObject* o = scene.Find(kSpawnObject))
      for (fsm::Fsm* f : o->GetComponents<fsm::Fsm>())  // machine() builds it if it is not yet
        if (f->FsmName() == kSpawnObject)
          if (fsm::Variable* v = f->machine().Variables().Find(kRoomVariable)) v->value = m_plan.room;
  // The driver's hands are the touch controls; it idles until the own role spawns.
  engine::GameObject& bot = scene.CreateObject("Fight Bot");
  // Kept inactive while the driver is added and its fields are filled, so it becomes active only
  // with its controls, level and seed in place.
  bot.SetActive(false);
  auto& driver = bot.AddComponent<game::MatchBotDriver>();
  driver.controls = engine::GameObjectHandle(scene.Find(kTouchControls));
  driver.level = m_plan.level;
  driver.seed = m_plan.seed;
  driver.enemyTag.clear();
  bot.SetActive(true);
  m_driver = engine::ComponentHandle<game::MatchBotDriver>(&driver);
  // The role and the objective belong to one scene, so a new scene looks for both again. The shot
  // and hit counts are not reset and carry on.
  m_role = {};
  m_objectiveSet = false;
}

// Null outside the match scene or when it has no flow; Play relies on this to notice that the
// match scene has gone.
match::MatchFlow* MatchPlay::Flow() const {
  if (m_engine.activeSceneName() != kMatchScene) return nullptr;
  engine::GameObject* o = m_engine.scene().Find(match::kMatchFlowName);
  return o ? o->GetComponent<match::MatchFlow>() : nullptr;
}

void MatchPlay::Sample() {
  match::MatchFlow* flow = Flow();
  if (!flow) return;
  session::RoomConnection* conn = session::RoomConnection::For(m_engine);
  roomnet::RoomClient* client = conn ? &conn->client() : nullptr;
  if (client && client->inRoom()) m_report.room = client->room()->name;

  const match::MatchPhase phase = flow->phase();
  if (phase == match::MatchPhase::Round) {
    const auto now = std::chrono::steady_clock::now();
    // The first round sample only starts the clock, so n samples span n - 1 intervals: 121 samples
    // over 2 seconds give 120 / 2 = 60. Nothing is reported during the first second, when the
    // divisor would be zero or tiny.
    if (m_roundFrames++ == 0) m_roundStart = now;
    const double seconds = std::chrono::duration<double>(now - m_roundStart).count();
    if (seconds > 1) m_report.roundFps = (m_roundFrames - 1) / seconds;
  }
  if (phase != match::MatchPhase::None) m_report.phase = match::PhaseName(phase);
  m_report.uid = flow->LocalUid();
  // An empty side does not overwrite one already seen.
  if (const std::string side = flow->LocalSide(); !side.empty()) m_report.side = side;
  m_report.scoreboard = flow->scoreboard().Scores();
  m_report.deathList = flow->scoreboard().deaths();
  const match::PlayerScore mine = flow->scoreboard().ScoreOf(m_report.uid);
  m_report.kills = mine.kills;
  m_report.deaths = mine.deaths;
  const auto winner = flow->scoreboard().Winner();
  m_report.winner = winner ? *winner : std::string();
  // Refreshed only during the round, so the report keeps the state of the last round sample.
  // Having sent results also marks this client as master.
  if (phase == match::MatchPhase::Round && client) m_report.master = client->isMasterClient();
  if (!flow->sentResults().empty()) {
    m_report.submitted = flow->sentResults();
    m_report.master = true;
  }

  // Walk towards the other side's base until an enemy shows.
  if (auto* driver = m_driver.Get(); driver && !m_objectiveSet && !m_report.side.empty()) {
    // Tried again on each sample until the side is known and the other side's base has children;
    // then the middle child is taken once, such as index 2 of 5.
    const std::string base = "SpawnPoints/" + match::OtherSide(m_report.side);
    if (engine::GameObject* b = m_engine.scene().Find(base); b && !b->children().empty()) {
      driver->objective = engine::GameObjectHandle(b->children()[b->children().size() / 2]);
      m_objectiveSet = true;
    }
  }
  if (auto* driver = m_driver.Get()) m_report.grenades = driver->grenades;

  // A role already queued for destruction is skipped, so a dying one is not taken for the current
  // one.
  combat::CombatNet* role = nullptr;
  for (combat::CombatNet* c : m_engine.scene().FindObjectsOfType<combat::CombatNet>())
    if (c->isMine() && !c->gameObject().destroyQueued()) role = c;
  // When the role changes, the counts last read from the old one move into the base, without
  // touching the old object. If a role fired 10 shots and its successor 4, the base holds 10, the
  // role count 4 and the report 14.
  if (role != m_role.Get()) {
    m_baseShots += m_roleShots;
    m_baseHits += m_roleHits;
    m_baseMelee += m_roleMelee;
    m_baseTaken += m_roleTaken;
    m_roleShots = m_roleHits = m_roleMelee = m_roleTaken = 0;
    m_role = engine::ComponentHandle<combat::CombatNet>(role);
  }
  if (role) {
    m_roleShots = role->shotsFired;
    m_roleHits = role->hitsDealt;
    m_roleMelee = role->meleeKills;
    m_roleTaken = role->hitsApplied;
  }
  m_report.shots = m_baseShots + m_roleShots;
  m_report.hits = m_baseHits + m_roleHits;
  m_report.meleeKills = m_baseMelee + m_roleMelee;
  m_report.hitsTaken = m_baseTaken + m_roleTaken;

  if (const auto* voice = voice::VoiceNetwork::For(m_engine)) {
    m_report.voiceSent = voice->counts().secondsSent();
    m_report.voiceHeard = voice->counts().secondsHeard();
    m_report.voiceHeardByGroup = voice->counts().framesHeardByGroup;  // reuses its nodes: no allocation a frame
  }
}

BotTask MatchPlay::Play(Bot& bot) {
  // Read before any waiting, so that this match's kills can be told apart from the earlier total.
  m_report.killsBefore = static_cast<int>(account::PlayerInfoProxy::instance().killplayercount);
  co_await bot.Until(
      [this] {
        Sample();
        session::RoomConnection* c = session::RoomConnection::For(m_engine);
        return Flow() && c && c->client().inRoom();
      },
      m_plan.joinTimeout, "the match scene and its room");
  co_await bot.Until(
      [this] {
        Sample();
        match::MatchFlow* flow = Flow();
        // Either sign ends the wait, because the scene may change before a sample sees the Lobby
        // phase.
        return !flow || flow->phase() == match::MatchPhase::Lobby;
      },
      m_plan.matchTimeout, "the match to end");
  co_await bot.Until([this] { return m_engine.activeSceneName() == kLobbyScene; }, m_plan.screenTimeout,
                     "the lobby after the match");
  // Set by hand, since Sample records nothing outside the match scene.
  m_report.phase = match::PhaseName(match::MatchPhase::Lobby);
  co_await bot.Showing(lobby::kLobbyPanel, m_plan.screenTimeout);
  co_await ReadRanking(bot);
  // Reached only after the ranking is read, so a run that stops earlier leaves it false.
  m_report.done = true;
}

// Page by page to the own nickname; the page is known read when its first
// row changes from what the last page showed.
BotTask MatchPlay::ReadRanking(Bot& bot) {
  const std::string nick = account::PlayerInfoProxy::instance().nick;
  co_await bot.Seconds(0.3);
  bot.Click(lobby::kRankButton);
  co_await bot.Showing(lobby::kRankPanel, m_plan.screenTimeout);
  const std::string firstName = Row(0, "UserName");
  const std::string firstPlace = Row(0, "RankID");
  // The panel can show before its rows have text, and an empty first row would end the search at
  // once.
  co_await bot.Until([&] { return !bot.Label(firstName).empty(); }, m_plan.screenTimeout, "the ranking to fill");
  for (int page = 1; page <= kRankPages; ++page) {
    int filled = 0;
    for (int i = 0; i < kRankRows; ++i) {
      if (bot.Label(Row(i, "UserName")).empty()) break;
      ++filled;
      if (bot.Label(Row(i, "UserName")) == nick) {
        // The place and kills become -1 if their labels are not plain numbers; a nonzero rankPage
        // is what marks the row as found.
        m_report.rankPlace = Number(bot.Label(Row(i, "RankID")));
        m_report.rankKills = Number(bot.Label(Row(i, "KillCount")));
        m_report.rankPage = page;
        break;
      }
    }
    // Stops when the row is found, when a partly filled page shows the list has ended, or at the
    // page limit.
    if (m_report.rankPage || filled < kRankRows || page == kRankPages) break;
    // Must be read before the click, or the new page's label could be taken for the old one and
    // the wait would not end.
    const std::string before = bot.Label(firstPlace);
    bot.Click(lobby::kRankNext);
    co_await bot.Until([&] { return bot.Label(firstPlace) != before; }, m_plan.screenTimeout,
                       "ranking page " + std::to_string(page + 1));
  }
  bot.Click(lobby::kRankClose);
  co_await bot.Hidden(lobby::kRankPanel, m_plan.screenTimeout);
}

}  // namespace ferrox::bots
