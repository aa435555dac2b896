/*
 * Takes a match from gathering through warm-up, round and scoreboard to the lobby, with the room
 * properties as the shared record. The master client decides in Drive and writes through Publish;
 * the other clients follow through ReadRoom. Both paths end in SetPhase, which moves forward only
 * and broadcasts the phase to the state machines. Deaths take another path: Update notices the
 * local one, the victim reports it by remote call, receivers add it to their board, and the master
 * publishes the list. In the scoreboard phase the master also submits the results.
 */
#include "client/match/match_flow.h"

#include <algorithm>
#include <charconv>

#include "client/account/player_info_proxy.h"
#include "client/account/profile_variables.h"
#include "client/core/debug_tool.h"
#include "client/session/machine_net_proxy.h"
#include "client/session/room_connection.h"
#include "engine/runtime/engine.h"
#include "engine/scene/game_object.h"
#include "engine/scene/scene.h"
#include "fsm/fsm.h"
#include "fsm/runtime.h"
#include "roomnet/network_session.h"
#include "roomnet/room_client.h"

namespace ferrox::match {

const char* PhaseName(MatchPhase p) {
  switch (p) {
    case MatchPhase::None:
      return "None";
    case MatchPhase::Gathering:
      return "Gathering";
    case MatchPhase::WarmUp:
      return "WarmUp";
    case MatchPhase::Round:
      return "Round";
    case MatchPhase::Over:
      return "Over";
    case MatchPhase::Lobby:
      return "Lobby";
  }
  return "?";
}

// None has no event and gives an empty string; SetPhase does not broadcast it, because no phase
// lies before it.
std::string PhaseEvent(MatchPhase p) {
  switch (p) {
    case MatchPhase::Gathering:
      return "MATCH / GATHER";
    case MatchPhase::WarmUp:
      return "MATCH / WARM UP";
    case MatchPhase::Round:
      return "MATCH / ROUND";
    case MatchPhase::Over:
      return "MATCH / OVER";
    case MatchPhase::Lobby:
      return "MATCH / LOBBY";
    case MatchPhase::None:
      break;
  }
  return {};
}

namespace {

// A sent Lobby waits this long past the scoreboard for results still unanswered.
constexpr double kResultGraceSeconds = 30;

void Log(const std::string& line) { DebugTool::Log(engine::Value("match: " + line)); }

std::optional<std::uint32_t> ParseUid(const std::string& s) {
  std::uint32_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // The whole string must be a non-zero 32-bit number: "12a", "-5", "0", "4294967296" and an empty
  // string are all refused.
  if (ec != std::errc() || p != s.data() + s.size() || v == 0) return std::nullopt;
  return v;
}

}  // namespace

// A clone takes over only the configuration. Phase, board and connection are not copied, and Awake
// makes the clone's own registrations.
MatchFlow::MatchFlow(const MatchFlow& o)
    : engine::Cloneable<MatchFlow, engine::Behaviour>(o),
      roomnet::RoomListener(o),
      defaults(o.defaults),
      leaveRoomAtEnd(o.leaveRoomAtEnd) {}

// Also covers destruction without OnDestroy; after OnDestroy, `m_conn` is null and Detach returns
// at once.
MatchFlow::~MatchFlow() { Detach(); }

void MatchFlow::Awake() {
  m_submitter = std::make_unique<ResultSubmitter>();
  m_submitter->SetDone([this](const MatchResult& r, ResultSubmitter::Status s, std::uint32_t place) {
    const std::string uid = std::to_string(r.uid);
    m_inFlight.erase(uid);
    // Any reported status settles the uid, so SubmitResults does not send it again; only a stored
    // result also gets a place.
    m_submitted.insert(uid);
    if (s == ResultSubmitter::Status::Stored) {
      m_places[uid] = place;
      Log("result of " + uid + " stored, place " + std::to_string(place));
    }
    // The master shares the complete set, so a client that becomes master later skips the results
    // already settled.
    if (roomnet::RoomClient* c = Client(); c && c->inRoom() && c->isMasterClient()) {
      roomnet::ValueList list(m_submitted.begin(), m_submitted.end());
      c->SetRoomProperties({{prop::kSubmitted, list}});
    }
  });
  m_view = engine::ComponentHandle<roomnet::NetworkView>(GetComponent<roomnet::NetworkView>());
  if (roomnet::NetworkView* v = m_view.Get()) {
    // The handler holds a handle instead of `this`, so a call arriving after this component is
    // gone does nothing.
    engine::ComponentHandle<MatchFlow> self(this);
    v->RegisterRpc(kDeathRpc, [self](const engine::ParamArr& a, const roomnet::MessageInfo& i) {
      if (auto* f = self.Get()) f->OnDeathCall(a, i);
    });
  }
  m_conn = session::RoomConnection::For(engine());
  if (!m_conn) return;
  m_conn->AddListener(this);
  if (roomnet::NetworkView* v = m_view.Get(); v && v->viewId() != 0 && v->session() != &m_conn->session())
    m_conn->session().RegisterView(*v);
}

void MatchFlow::OnDestroy() { Detach(); }

// The connection may have gone first; look it up again rather than trust the pointer.
void MatchFlow::Detach() {
  if (!m_conn) return;
  if (attached())
    if (session::RoomConnection* c = session::RoomConnection::For(engine()); c == m_conn) c->RemoveListener(this);
  m_conn = nullptr;
}

roomnet::RoomClient* MatchFlow::Client() const { return m_conn ? &m_conn->client() : nullptr; }

// Looks for a state machine on this object first, then on the machine proxy object, and falls back
// to the process-wide runtime.
fsm::Runtime& MatchFlow::Runtime() const {
  if (auto* f = GetComponent<fsm::Fsm>()) return f->machine().GetRuntime();
  if (engine::GameObject* b = scene().Find(session::kMachineNetProxyName))
    if (auto* f = b->GetComponent<fsm::Fsm>()) return f->machine().GetRuntime();
  return fsm::Runtime::Instance();
}

// Server time in milliseconds, the common clock for phase ends on all clients; 0 means there is no
// time to work with yet.
std::int64_t MatchFlow::Now() const {
  roomnet::RoomClient* c = Client();
  return c ? c->serverTimeMs() : 0;
}

MatchSettings MatchFlow::settings() const {
  roomnet::RoomClient* c = Client();
  if (!c || !c->inRoom()) return defaults;
  return MatchSettings::From(c->room()->customProperties, defaults);
}

double MatchFlow::SecondsLeft() const {
  const std::int64_t now = Now();
  if (!now || !m_phaseEnds) return 0;
  // An end at 65000 with the clock at 62500 gives 2.5 seconds; a phase that is overdue gives 0.
  return std::max<double>(0, static_cast<double>(m_phaseEnds - now) / 1000.0);
}

std::string MatchFlow::UidOf(const roomnet::RoomPlayer& p) const {
  // The room's own user id wins; otherwise the id that OnJoinedRoom stored as a player property is
  // used. The result is empty while neither is known.
  if (!p.userId.empty()) return p.userId;
  auto it = p.customProperties.find(prop::kUid);
  return it == p.customProperties.end() ? std::string() : it->second.AsString();
}

// This must match what UidOf gives for this player on other clients, because OnDeathCall drops a
// report whose victim differs from its sender.
std::string MatchFlow::LocalUid() const {
  if (roomnet::RoomClient* c = Client(); c && !c->userId().empty()) return c->userId();
  const std::uint32_t uid = account::PlayerInfoProxy::instance().uid;
  return uid ? std::to_string(uid) : std::string();
}

std::string MatchFlow::LocalSide() const {
  // The roster comes first, since FixRoster may have assigned a side that the player's own
  // property lacks.
  if (const MatchPlayer* p = m_board.FindPlayer(LocalUid()); p && !p->side.empty()) return p->side;
  roomnet::RoomClient* c = Client();
  const roomnet::RoomPlayer* me = c ? c->localPlayer() : nullptr;
  if (!me) return {};
  auto it = me->customProperties.find(prop::kSide);
  return it == me->customProperties.end() ? std::string() : it->second.AsString();
}

// ---------------------------------------------------------------- phases

void MatchFlow::SetPhase(MatchPhase p) {
  // Repeated or older phases are ignored, so reading the same properties again does not repeat the
  // event. Phases may be skipped: someone joining mid-round goes from Gathering straight to Round
  // and gets only the Round event.
  if (p <= m_phase) return;
  Log(std::string(PhaseName(m_phase)) + " -> " + PhaseName(p));
  m_phase = p;
  if (p == MatchPhase::Over) {
    // The board must hold the final deaths by now. The kill counts go into the globals before the
    // broadcast, so listeners to the Over event find them set.
    const PlayerScore mine = m_board.ScoreOf(LocalUid());
    auto& globals = Runtime().Globals();
    account::SetGlobalInt(globals, "击杀人数", mine.kills);
    account::SetGlobalInt(globals, "killcountRound", mine.kills);
    std::string table = m_board.Table();
    for (std::size_t at = 0; at < table.size();) {
      const std::size_t nl = table.find('\n', at);
      // Without a further newline, `nl` is npos and the oversized count makes substr stop at the
      // end of the table.
      Log("scoreboard " + table.substr(at, nl - at));
      at = nl == std::string::npos ? table.size() : nl + 1;
    }
  }
  Runtime().Broadcast(PhaseEvent(p));
  if (p == MatchPhase::Lobby && leaveRoomAtEnd)
    if (roomnet::RoomClient* c = Client(); c && c->inRoom()) c->LeaveRoom();
}

// Copies the room's record into local state. The phase is applied last, because its listeners may
// read the roster, deaths and end time belonging to it.
void MatchFlow::ReadRoom() {
  roomnet::RoomClient* c = Client();
  if (!c || !c->inRoom()) return;
  const roomnet::Properties& props = c->room()->customProperties;
  auto get = [&](const char* key) -> const roomnet::Value* {
    auto it = props.find(key);
    return it == props.end() ? nullptr : &it->second;
  };
  const auto* phase = get(prop::kPhase);
  // The number is clamped before the cast, so a value outside the range becomes the nearest end; a
  // room without a phase counts as Gathering.
  const MatchPhase roomPhase =
      phase ? static_cast<MatchPhase>(std::clamp<std::int64_t>(phase->AsInt(), 0, int(MatchPhase::Lobby)))
            : MatchPhase::Gathering;
  if (const auto* v = get(prop::kRoster)) m_board.ReadRoster(*v);
  if (const auto* v = get(prop::kDeaths)) {
    // From Over on the master's list is the record; until then both lists add up.
    if (roomPhase >= MatchPhase::Over && roomPhase > m_phase) m_board.ClearDeaths();
    if (roomPhase >= MatchPhase::Round) m_board.ReadDeaths(*v);
  }
  if (const auto* v = get(prop::kSubmitted))
    for (const auto& u : v->AsList()) m_submitted.insert(u.AsString());
  // Properties still showing an earlier phase must not replace the end time of the phase already
  // reached here.
  if (roomPhase >= m_phase)
    if (const auto* v = get(prop::kPhaseEnds)) m_phaseEnds = v->AsInt();
  // Keeps the report counter from falling behind the board: a player who rejoins with 3 recorded
  // deaths numbers the next one 4, not 1.
  m_myDeaths = std::max(m_myDeaths, m_board.ScoreOf(LocalUid()).deaths);
  SetPhase(roomPhase);
}

// Needs a joined room. The end is an absolute server time: 12.5 seconds from 100000 is stored as
// 112500. Properties are sent before SetPhase, since entering Lobby may leave the room.
void MatchFlow::Publish(MatchPhase p, double seconds, roomnet::Properties extra) {
  roomnet::RoomClient* c = Client();
  extra[prop::kPhase] = roomnet::Value(static_cast<int>(p));
  m_phaseEnds = Now() + static_cast<std::int64_t>(seconds * 1000);
  extra[prop::kPhaseEnds] = roomnet::Value(m_phaseEnds);
  c->SetRoomProperties(extra);
  SetPhase(p);
}

// Players with a side from the side choice keep it; the rest get the
// emptier side, at once when `now` is the gathering's end, else once they
// have gone `kSideWaitMs` without one.
void MatchFlow::FixRoster(bool all) {
  const roomnet::Room& room = *Client()->room();
  const std::int64_t now = Now();
  std::vector<const roomnet::RoomPlayer*> sideless;
  for (const auto& p : room.players) {
    const std::string uid = UidOf(p);
    // Rostered players keep their side. One without an id is passed over and looked at again on
    // the next call.
    if (uid.empty() || m_board.FindPlayer(uid)) continue;
    auto it = p.customProperties.find(prop::kSide);
    const std::string side = it == p.customProperties.end() ? std::string() : it->second.AsString();
    if (side == kGerman || side == kAmerican) {
      m_board.AddPlayer({uid, p.nickname, side});
      continue;
    }
    // emplace leaves an existing entry alone, so the wait runs from the first time the player was
    // seen without a side.
    auto [seen, fresh] = m_sidelessSince.emplace(uid, now);
    if (all || now - seen->second >= kSideWaitMs) sideless.push_back(&p);
  }
  // Runs after everyone with a chosen side is on the board, and counts afresh for each player.
  // With 3 German and 2 American the next goes American; at 3 each, German.
  for (const auto* p : sideless) {
    const int g = int(std::count_if(m_board.players().begin(), m_board.players().end(),
                                    [](const MatchPlayer& m) { return m.side == kGerman; }));
    const int a = int(m_board.players().size()) - g;
    Log(UidOf(*p) + " has no side; given the emptier one");
    m_board.AddPlayer({UidOf(*p), p->nickname, g <= a ? kGerman : kAmerican});
  }
}

void MatchFlow::AddLateJoiners() {
  const std::size_t before = m_board.players().size();
  FixRoster(false);
  // Written only when the roster grew, as this runs every frame during warm-up and round.
  if (m_board.players().size() != before) Client()->SetRoomProperties({{prop::kRoster, m_board.RosterValue()}});
}

// The master's step for each frame, called only inside a room with a known server time. At most
// one phase change is decided per call.
void MatchFlow::Drive() {
  roomnet::RoomClient* c = Client();
  const MatchSettings s = settings();
  const roomnet::Properties& props = c->room()->customProperties;
  // Settings the room lacks are filled in only up to Gathering; later phases leave them as they
  // are.
  if (auto missing = s.Missing(props); !missing.empty() && m_phase <= MatchPhase::Gathering)
    c->SetRoomProperties(missing);
  const std::int64_t now = Now();
  const bool due = m_phaseEnds && now >= m_phaseEnds;
  switch (m_phase) {
    case MatchPhase::None:
      Publish(MatchPhase::Gathering, s.gatherSeconds);
      break;
    case MatchPhase::Gathering: {
      const int count = int(c->room()->players.size());
      bool allSided = true;
      for (const auto& p : c->room()->players)
        allSided = allSided && p.customProperties.count(prop::kSide) && !UidOf(p).empty();
      // ReadRoom can enter Gathering from a room that has no end time; the countdown then starts
      // here. `due` was computed earlier and stays false for this frame.
      if (!m_phaseEnds) m_phaseEnds = now + static_cast<std::int64_t>(s.gatherSeconds * 1000);
      // With minPlayers 2 and expectedPlayers 4, four players with sides start at once, two start
      // when time is up, and one keeps waiting past the deadline. An expectedPlayers of 0 turns
      // the early start off.
      const bool full = s.expectedPlayers > 0 && count >= s.expectedPlayers && allSided;
      if (count >= s.minPlayers && (full || due)) {
        // The roster must be completed before RosterValue() is taken for publishing.
        FixRoster(true);
        Publish(MatchPhase::WarmUp, s.warmUp, {{prop::kRoster, m_board.RosterValue()}});
      }
      break;
    }
    case MatchPhase::WarmUp:
      AddLateJoiners();
      if (due) {
        // The round starts from an empty death list, both on this board and in the room.
        m_board.ClearDeaths();
        m_publishedDeaths = 0;
        Publish(MatchPhase::Round, s.timeLimit, {{prop::kDeaths, roomnet::ValueList{}}});
      }
      break;
    case MatchPhase::Round: {
      AddLateJoiners();
      const bool limit =
          m_board.SideTotal(kGerman).kills >= s.killLimit || m_board.SideTotal(kAmerican).kills >= s.killLimit;
      if (limit || due) {
        const auto w = m_board.Winner();
        // Deaths and winner go out in the same call as the phase, so a client reading Over finds
        // the final record with it. No winner is written as an empty string.
        Publish(MatchPhase::Over, s.scoreboardSeconds,
                {{prop::kDeaths, m_board.DeathsValue()}, {prop::kWinner, w ? *w : std::string()}});
        m_publishedDeaths = m_board.deaths().size();
      } else if (m_board.deaths().size() != m_publishedDeaths) {
        // The number of deaths serves as the change test, which avoids a property write on every
        // frame.
        c->SetRoomProperties({{prop::kDeaths, m_board.DeathsValue()}});
        m_publishedDeaths = m_board.deaths().size();
      }
      break;
    }
    case MatchPhase::Over: {
      // Called every frame; the submitted and in-flight sets keep a result from being sent twice,
      // and a new master picks up what is left.
      SubmitResults();
      const bool settled = m_inFlight.empty() && m_submitter->Idle();
      // With the scoreboard ending at 60000, the room moves on then if every result is answered,
      // and at 90000 even if some are not.
      const bool late = m_phaseEnds && now >= m_phaseEnds + static_cast<std::int64_t>(kResultGraceSeconds * 1000);
      if (due && (settled || late)) {
        if (!settled) Log("leaving with results still unanswered");
        Publish(MatchPhase::Lobby, 0);
      }
      break;
    }
    case MatchPhase::Lobby:
      break;
  }
}

void MatchFlow::SubmitResults() {
  const auto winner = m_board.Winner();
  for (const auto& s : m_board.Scores()) {
    const std::string& uid = s.player.uid;
    if (m_submitted.count(uid) || m_inFlight.count(uid)) continue;
    const auto id = ParseUid(uid);
    if (!id) {
      // Marking it as submitted means the id is tried and logged only once.
      m_submitted.insert(uid);
      Log("no result for " + uid + ": not an account id");
      continue;
    }
    // Entered before Submit, so that the completion callback finds the entry to erase however soon
    // it runs.
    m_inFlight.insert(uid);
    // Without a winner, the won flag is false for both sides.
    m_sent.push_back({*id, winner && *winner == s.player.side, static_cast<std::uint32_t>(s.kills)});
    m_submitter->Submit(m_sent.back());
  }
}

// ---------------------------------------------------------------- deaths

void MatchFlow::ReportDeath(int killerActor, const std::string& weapon) {
  roomnet::RoomClient* c = Client();
  roomnet::NetworkView* v = m_view.Get();
  if (m_phase != MatchPhase::Round || !c || !c->inRoom() || !v) return;
  std::string killer;
  // The killer stays empty for actor 0 or for a player who is no longer in the room.
  if (const roomnet::RoomPlayer* k = c->room()->FindPlayer(killerActor)) killer = UidOf(*k);
  // The board is not touched here; the death is added in OnDeathCall when the call arrives.
  v->Rpc(kDeathRpc, roomnet::TargetGroup::All,
         {engine::Value(LocalUid()), engine::Value(++m_myDeaths), engine::Value(killer), engine::Value(weapon)});
}

void MatchFlow::OnDeathCall(const engine::ParamArr& args, const roomnet::MessageInfo& info) {
  roomnet::RoomClient* c = Client();
  if (!c || !c->inRoom() || args.size() != 4) return;
  const roomnet::RoomPlayer* sender = c->room()->FindPlayer(info.senderActor);
  const std::string victim = args[0].AsString();
  // Only the victim may report a death, so the sender's id has to equal the first argument.
  if (!sender || victim.empty() || UidOf(*sender) != victim) {
    DebugTool::Warning("match: a death report not sent by its victim was dropped");
    return;
  }
  if (m_phase != MatchPhase::Round) return;
  m_board.AddDeath({victim, static_cast<int>(args[1].AsInt()), args[2].AsString(), args[3].AsString()});
}

// ---------------------------------------------------------------- room

// The room may not publish user ids; the account id then travels as a player property.
void MatchFlow::OnJoinedRoom() {
  roomnet::RoomClient* c = Client();
  if (const std::string uid = LocalUid(); c && !uid.empty()) c->SetLocalPlayerProperties({{prop::kUid, uid}});
  ReadRoom();
}

// Phase, board and submitted results are kept after leaving.
void MatchFlow::OnLeftRoom() {}

void MatchFlow::OnRoomPropertiesChanged(const roomnet::Properties&) { ReadRoom(); }

// The new master reads the published state once more, so Drive continues from the room's record.
void MatchFlow::OnMasterClientSwitched(const roomnet::RoomPlayer& newMaster) {
  if (!newMaster.isLocal) return;
  Log("carrying the match on as the new master in " + std::string(PhaseName(m_phase)));
  ReadRoom();
}

void MatchFlow::Update() {
  roomnet::RoomClient* c = Client();
  // Runs before the room check, so pending submissions proceed outside a room as well.
  if (m_submitter) m_submitter->Update(engine().time().deltaTime);
  if (!c || !c->inRoom() || !Now()) return;
  // Catches up when the room was joined before this listener was added and OnJoinedRoom was
  // missed.
  if (m_phase == MatchPhase::None) ReadRoom();
  // Polled in every phase, so a warm-up death is used up there and not reported once the round
  // begins.
  if (auto death = m_deathWatch.Poll(scene(), engine().time().time); death && m_phase == MatchPhase::Round)
    ReportDeath(death->killerActor, death->weapon);
  if (c->isMasterClient()) Drive();
}

}  // namespace ferrox::match
