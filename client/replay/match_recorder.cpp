/*
 * Writes a running match to a replay file on the room's master client. LateUpdate drives it
 * through Waiting, Recording and Done, and Done is final. Each pass compares the scene and the
 * scoreboard with what m_players and the other members remember, and writes down the differences;
 * only shots arrive by callback. m_players, keyed by actor number, joins the network, scoreboard
 * and scene views of a player. Finish closes the file before reading it back for the picture.
 */
#include "client/replay/match_recorder.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "client/combat/explosives.h"
#include "client/combat/playercontroller.h"
#include "client/core/debug_tool.h"
#include "client/match/match_flow.h"
#include "client/replay/map_outline.h"
#include "client/replay/match_picture.h"
#include "client/replay/replay_reader.h"
#include "client/replay/replay_writer.h"
#include "client/session/room_connection.h"
#include "client/spawn/role_net_sync.h"
#include "client/voice/voice_recorder.h"
#include "client/voice/voice_speaker.h"
#include "engine/runtime/engine.h"
#include "engine/scene/game_object.h"
#include "engine/scene/scene.h"
#include "roomnet/network_view.h"
#include "roomnet/room_client.h"

namespace ferrox::replay {

namespace {

// Voice frames come every 20 ms; a talker counts as silent after this gap.
constexpr double kVoiceGapSeconds = 0.3;

// A local static is built on first use, so the folder can be set before this file's own globals
// exist.
std::filesystem::path& Folder() {
  static std::filesystem::path folder;
  return folder;
}

void Log(const std::string& line) { DebugTool::Log(engine::Value("replay: " + line)); }

// An empty result means no uid is known yet; ActorOf answers 0 for it.
std::string UidOf(const roomnet::RoomPlayer& p) {
  if (!p.userId.empty()) return p.userId;
  auto it = p.customProperties.find(match::prop::kUid);
  return it == p.customProperties.end() ? std::string() : it->second.AsString();
}

// -1 stands for no side, both for a player not placed yet and for a match without a winner.
int SideNumber(const std::string& side) {
  if (side == match::kGerman) return int(Side::German);
  if (side == match::kAmerican) return int(Side::American);
  return -1;
}

// Yaw 0 along +z, 90 along +x; pitch up positive.
float YawOf(const engine::Vec3& forward) {
  // With x as the first argument the angle runs from +z towards +x. Forward (-1, 0, 0) gives -90,
  // returned as 270.
  float yaw = float(std::atan2(forward.x, forward.z) * 180.0 / M_PI);
  return yaw < 0 ? yaw + 360 : yaw;
}

// Rounding can push a unit vector's y just past 1, where asin would give NaN, hence the clamp.
float PitchOf(const engine::Vec3& forward) {
  return float(std::asin(std::clamp(forward.y, -1.0f, 1.0f)) * 180.0 / M_PI);
}

}  // namespace

void SetRecordingFolder(const std::filesystem::path& folder) { Folder() = folder; }
const std::filesystem::path& RecordingFolder() { return Folder(); }

// Copies the settings only, so a clone does not take over the writer, the hooks or the players of
// a recording under way.
MatchRecorder::MatchRecorder(const MatchRecorder& o)
    : engine::Cloneable<MatchRecorder, engine::Behaviour>(o),
      folder(o.folder),
      writePicture(o.writePicture),
      pictureWidth(o.pictureWidth) {}

MatchRecorder::~MatchRecorder() = default;

// Looks on the own object first, then for the named object in the scene; null when neither has a
// flow.
match::MatchFlow* MatchRecorder::Flow() const {
  if (auto* f = GetComponent<match::MatchFlow>()) return f;
  engine::GameObject* o = scene().Find(match::kMatchFlowName);
  return o ? o->GetComponent<match::MatchFlow>() : nullptr;
}

roomnet::RoomClient* MatchRecorder::Client() const {
  session::RoomConnection* c = session::RoomConnection::For(engine());
  return c ? &c->client() : nullptr;
}

// Seconds since Begin, the time base of the records, never below zero.
double MatchRecorder::Now() const { return std::max(0.0, engine().time().time - m_t0); }

// 0 means nobody: an empty uid or one that no known player has.
int MatchRecorder::ActorOf(const std::string& uid) const {
  if (uid.empty()) return 0;
  for (const auto& [actor, k] : m_players)
    if (k.uid == uid) return actor;
  return 0;
}

// Runs after the frame's updates, so the positions read are the ones the frame ended with.
void MatchRecorder::LateUpdate() {
  if (m_state == State::Done) return;
  match::MatchFlow* flow = Flow();
  roomnet::RoomClient* client = Client();
  if (m_state == State::Waiting) {
    // Not ready is no failure: the state stays Waiting and the next frame tries again.
    if (!flow || !client || !client->inRoom() || !client->isMasterClient()) return;
    const match::MatchPhase p = flow->phase();
    if (p != match::MatchPhase::WarmUp && p != match::MatchPhase::Round) return;
    const std::filesystem::path dir = folder.empty() ? RecordingFolder() : std::filesystem::path(folder);
    if (dir.empty()) {
      m_state = State::Done;  // recording is off
      return;
    }
    Begin(dir, *client);
    // Begin moves to Done when the file cannot be created.
    if (m_state != State::Recording) return;
  }
  // Losing the flow or the room ends the recording for good; what was written so far is kept.
  if (!flow || !client || !client->inRoom()) {
    Finish();
    return;
  }
  const double t = Now();
  // The scene is looked through once a send interval; the match each frame.
  if (t + 1e-9 >= m_nextPose) {
    // max prevents a burst after a stall. At 10 sends a second with the next pose due at 0.2, a
    // frame at 0.75 sets the next to 0.75 and not 0.3, and the pass after that one moves it to
    // about 0.85.
    m_nextPose = std::max(m_nextPose + m_poseInterval, t);
    // Players go first, because roles and voice count only for those already announced.
    FollowPlayers(*flow, *client, t);
    FollowRoles(t);
    FollowVoice(t);
    FollowExplosions(t);
  }
  // Deaths follow the poses, since a death takes its place from the victim's last pose.
  FollowDeaths(*flow, t);
  RecordScore(*flow, t);
  RecordPhase(*flow, t);
  m_writer->Service(t);
  // Checked last, so the final deaths, score and end phase are in the file before it closes.
  if (flow->phase() >= match::MatchPhase::Over) Finish();
}

// Covers a scene torn down in mid-match; Finish does nothing unless a recording is running.
void MatchRecorder::OnDestroy() { Finish(); }

// Needs a client that is in a room, which LateUpdate has checked. A failure is logged once and not
// retried.
void MatchRecorder::Begin(const std::filesystem::path& dir, roomnet::RoomClient& client) {
  ReplayHeader h;
  h.scene = engine().activeSceneName();
  h.room = client.room()->name;
  // A rate of at least 1 keeps the pose interval finite and no longer than a second.
  h.sendRate = float(std::max(1, client.sendRate()));
  h.startedUnixMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  // The map is taken once, at the start; colliders that move or vanish later are not updated in
  // the replay.
  h.map = MapFromScene(scene());
  std::string error;
  m_file = ReplayPath(dir, h.room, h.startedUnixMs);
  m_writer = ReplayWriter::Create(m_file, h, error);
  if (!m_writer) {
    DebugTool::Warning("replay: the match goes unrecorded: " + error);
    m_state = State::Done;
    return;
  }
  Log("recording the match to " + m_file.string());
  m_state = State::Recording;
  // Time zero is set only now, after the map walk and the file creation, so their cost does not
  // shift the records.
  m_t0 = engine().time().time;
  m_poseInterval = 1.0 / h.sendRate;
  m_nextPose = 0;
}

// The state changes first, so a second call returns at once and a late shot report is turned away
// by OnShot.
void MatchRecorder::Finish() {
  if (m_state != State::Recording) return;
  m_state = State::Done;
  for (auto& h : m_hooked)
    if (auto* n = h.Get()) n->onShotReport = nullptr;
  m_hooked.clear();
  // Asked before the reset, which destroys the writer.
  const bool ok = m_writer && m_writer->ok();
  m_writer.reset();  // flushes and closes
  if (!ok || !writePicture) return;
  std::string error;
  // The picture is drawn from the finished file, so it shows what a reader of the replay would
  // get.
  auto replay = ReadReplayFile(m_file, error);
  const std::filesystem::path png = PicturePathFor(m_file);
  if (!replay || !WriteMatchPicture(*replay, png, error, {.width = pictureWidth})) {
    DebugTool::Warning("replay: no picture of " + m_file.string() + ": " + error);
    return;
  }
  // Set only on success, so an unset m_picture means that no picture was written.
  m_picture = png;
  Log("match recorded to " + m_file.string() + ", picture " + m_picture.string());
}

// The roster decides who plays: a player is announced once its side is fixed.
void MatchRecorder::FollowPlayers(const match::MatchFlow& flow, roomnet::RoomClient& client, double t) {
  const roomnet::Room& room = *client.room();
  for (const roomnet::RoomPlayer& p : room.players) {
    // Creates an entry for everyone in the room, even before a side is known; announced tells the
    // two apart.
    Known& k = m_players[p.actorNumber];
    // A player who left and came back under the same actor number passes this test and is
    // announced again.
    if (k.announced && !k.left) continue;
    k.uid = UidOf(p);
    const match::MatchPlayer* m = flow.scoreboard().FindPlayer(k.uid);
    const int side = m ? SideNumber(m->side) : -1;
    // No side yet: the next pass looks the player up again.
    if (side < 0) continue;
    k.announced = true;
    k.left = false;
    // Part of the key in RecordScore, so a new player makes the score be worked out again.
    ++m_announced;
    k.pose.id = p.actorNumber;
    m_writer->Add(PlayerInfo{t, p.actorNumber, Side(side), p.nickname, true});
  }
  for (auto& [actor, k] : m_players) {
    if (!k.announced || k.left || room.FindPlayer(actor)) continue;
    k.left = true;
    // With the view forgotten, a role seen after a return counts as a new one.
    k.viewId = 0;
    m_writer->Add(PlayerLeft{t, actor});
  }
}

void MatchRecorder::FollowRoles(double t) {
  // Actors whose role was seen in this pass; the loop near the end treats the others as dead or
  // not spawned.
  std::map<int, bool> shown;
  for (spawn::RoleNetSync* role : scene().FindObjectsOfType<spawn::RoleNetSync>()) {
    auto* view = role->GetComponent<roomnet::NetworkView>();
    // A role without a network identity has no owner to credit the pose to.
    if (!view || view->viewId() == 0 || !view->session()) continue;
    auto it = m_players.find(view->ownerActor());
    if (it == m_players.end() || !it->second.announced || it->second.left) continue;
    Known& k = it->second;
    const engine::Transform& tr = role->transform();
    k.pose.x = tr.position().x;
    k.pose.y = tr.position().y;
    k.pose.z = tr.position().z;
    const engine::Vec3 forward = tr.rotation() * engine::Vec3(0, 0, 1);
    k.pose.yaw = YawOf(forward);
    // Pitch comes from the camera child, as the body itself only turns; without a camera it stays
    // level.
    k.pose.pitch = 0;
    if (engine::GameObject* cam = role->gameObject().Find("Main Camera"))
      k.pose.pitch = PitchOf(cam->transform().rotation() * engine::Vec3(0, 0, 1));
    auto* body = role->GetComponent<combat::playercontroller>();
    // A role without a playercontroller has no hitpoints to read and counts as alive.
    k.pose.alive = !body || body->hitpoints > 0;
    // A new view id means a new role object. It is a respawn only if the player was dead and had
    // been seen, so the first spawn writes no Respawn.
    if (view->viewId() != k.viewId) {
      if (k.dead && k.seen) m_writer->Add(Respawn{t, k.pose.id, k.pose.x, k.pose.y, k.pose.z});
      k.viewId = view->viewId();
      k.dead = false;
    }
    k.seen = true;
    shown[k.pose.id] = true;
    if (auto* net = role->GetComponent<combat::CombatNet>()) {
      engine::ComponentHandle<combat::CombatNet> h(net);
      // Hooked once per CombatNet: a respawn may bring a new one, while a known one keeps its
      // callback.
      if (std::find(m_hooked.begin(), m_hooked.end(), h) == m_hooked.end()) {
        // A handle instead of this, so a report arriving after the recorder is gone finds null and
        // does nothing.
        engine::ComponentHandle<MatchRecorder> self(this);
        net->onShotReport = [self](const combat::CombatNet& n, const combat::CombatNet::ShotReport& s) {
          if (auto* r = self.Get()) r->OnShot(n, s);
        };
        m_hooked.push_back(h);
      }
    }
  }
  std::erase_if(m_hooked, [](const auto& h) { return !h.Get(); });
  // A player without a role now lies dead (or waits to spawn) where last seen.
  for (auto& [actor, k] : m_players)
    if (k.announced && !k.left && !shown.count(actor)) {
      // Only a player who had a role becomes dead here; one who never spawned just stays not
      // alive.
      if (k.viewId != 0) k.dead = true;
      k.viewId = 0;
      k.pose.alive = false;
    }
  // The frame holds everyone seen so far, the dead included at their last place, so a body does
  // not vanish from the replay.
  PoseFrame frame{t, {}};
  for (const auto& [actor, k] : m_players)
    if (k.announced && !k.left && k.seen) frame.poses.push_back(k.pose);
  if (!frame.poses.empty()) m_writer->Add(frame);
}

// m_deaths counts the entries already handled, so each call writes only the new tail of the list.
void MatchRecorder::FollowDeaths(const match::MatchFlow& flow, double t) {
  const auto& deaths = flow.scoreboard().deaths();
  // If 5 were handled and the list now has 3, the count drops to 3: those are not written again
  // and the next death, at index 3, is.
  if (deaths.size() < m_deaths) m_deaths = deaths.size();  // the list was read anew from the room
  for (; m_deaths < deaths.size(); ++m_deaths) {
    const match::Death& d = deaths[m_deaths];
    const int victim = ActorOf(d.victim);
    // An unknown killer or victim is actor 0, and an unknown victim's death keeps the position 0,
    // 0, 0.
    Death rec{t, victim, d.killer == d.victim ? victim : ActorOf(d.killer), d.weapon, 0, 0, 0};
    if (auto it = m_players.find(victim); it != m_players.end()) {
      rec.x = it->second.pose.x;
      rec.y = it->second.pose.y;
      rec.z = it->second.pose.z;
      // Lets FollowRoles recognise the player's next role as a respawn.
      it->second.dead = true;
    }
    m_writer->Add(rec);
  }
}

void MatchRecorder::FollowVoice(double t) {
  // What a speaker has played grows while its talker's voice comes in.
  for (voice::VoiceSpeaker* s : scene().FindObjectsOfType<voice::VoiceSpeaker>())
    if (auto it = m_players.find(s->talker()); it != m_players.end() && s->secondsPlayed() > it->second.voicePlayed) {
      it->second.voicePlayed = s->secondsPlayed();
      it->second.voiceAt = t;
    }
  // Only the own voice object's microphone sends.
  for (voice::VoiceRecorder* r : scene().FindObjectsOfType<voice::VoiceRecorder>())
    if (auto* view = r->GetComponent<roomnet::NetworkView>(); r->IsTransmitting() && (!view || view->isMine()))
      if (auto it = m_players.find(Client() ? Client()->actorNumber() : 0); it != m_players.end())
        it->second.voiceAt = t;
  for (auto& [actor, k] : m_players) {
    // A negative voiceAt means never heard. Voice last noticed at 12.0 still counts at 12.25 and
    // ends on the first pass after 12.3, which bridges short gaps between frames.
    const bool talking = k.announced && k.voiceAt >= 0 && t - k.voiceAt < kVoiceGapSeconds;
    // Only changes are written, one record when talk starts and one when it stops.
    if (talking == k.talking) continue;
    k.talking = talking;
    m_writer->Add(Voice{t, actor, talking});
  }
}

void MatchRecorder::FollowExplosions(double t) {
  // Destroyed explosions are dropped so that the list does not grow over the match.
  std::erase_if(m_blasts, [](const engine::GameObjectHandle& h) { return !h.Get(); });
  for (combat::explosionForce* e : scene().FindObjectsOfType<combat::explosionForce>()) {
    engine::GameObjectHandle h = e->gameObject().handle();
    // An explosion lasts over several passes but is written on the first that sees it.
    if (std::find(m_blasts.begin(), m_blasts.end(), h) != m_blasts.end()) continue;
    m_blasts.push_back(h);
    // Stays 0, nobody, unless the explosion credits its owner and has a view to name one.
    int by = 0;
    if (auto* v = e->GetComponent<roomnet::NetworkView>(); v && e->creditOwner) by = v->ownerActor();
    const engine::Vec3 at = e->transform().position();
    m_writer->Add(Explosion{t, by, e->creditOwner ? "blast" : "barrel", at.x, at.y, at.z, e->radius});
  }
}

// Called by the hooked CombatNet at the moment of its report, outside the LateUpdate passes, so it
// checks the state itself and takes its own time.
void MatchRecorder::OnShot(const combat::CombatNet& net, const combat::CombatNet::ShotReport& shot) {
  if (m_state != State::Recording || !m_writer) return;
  auto* view = net.GetComponent<roomnet::NetworkView>();
  if (!view || shot.ends.empty()) return;
  const double t = Now();
  // Keeps a blow apart from a shot with the same weapon: "rifle" becomes "rifle melee", and a
  // nameless blow is "melee".
  const std::string weapon = shot.melee ? (shot.weapon.empty() ? "melee" : shot.weapon + " melee") : shot.weapon;
  std::vector<Shot> rays;
  for (const engine::Vec3& end : shot.ends)
    rays.push_back({t, view->ownerActor(), weapon, shot.from.x, shot.from.y, shot.from.z, end.x, end.y, end.z, 0, 0});
  // The report says whom the shot struck, not with which ray: each victim
  // goes with the free ray ending nearest to where it was last seen.
  for (const auto& [actor, damage] : shot.hits) {
    auto it = m_players.find(actor);
    // Aims one unit above the recorded position, nearer the middle of the body than its base. A
    // victim not known here is matched against the first ray's end.
    const engine::Vec3 at = it == m_players.end()
                                ? shot.ends.front()
                                : engine::Vec3(it->second.pose.x, it->second.pose.y + 1, it->second.pose.z);
    Shot* best = nullptr;
    float bestDistance = 0;
    for (Shot& r : rays) {
      const float d = glm::distance(engine::Vec3(r.toX, r.toY, r.toZ), at);
      // hit 0 marks a free ray. With three rays and two victims, each victim takes the nearest
      // free one in the order of the report and the third ray stays a miss.
      if (r.hit == 0 && (!best || d < bestDistance)) {
        best = &r;
        bestDistance = d;
      }
    }
    if (!best) break;  // more victims than rays: the report is not ours to trust further
    best->hit = actor;
    best->damage = damage;
  }
  for (const Shot& r : rays) m_writer->Add(r);
}

void MatchRecorder::RecordPhase(const match::MatchFlow& flow, double t) {
  const int p = int(flow.phase());
  if (p == m_phase) return;
  // Remembered even for phases that write nothing, so coming back to an earlier phase counts as a
  // change.
  m_phase = p;
  switch (flow.phase()) {
    case match::MatchPhase::WarmUp:
      m_writer->Add(Phase{t, "warmup", -1});
      break;
    case match::MatchPhase::Round:
      m_writer->Add(Phase{t, "round", -1});
      break;
    case match::MatchPhase::Over:
    case match::MatchPhase::Lobby: {
      const auto w = flow.scoreboard().Winner();
      m_writer->Add(Phase{t, "end", w ? SideNumber(*w) : -1});
      break;
    }
    default:
      break;
  }
}

// Two filters: the key avoids building the table on every frame, and the text drops a table equal
// to the last one written.
void MatchRecorder::RecordScore(const match::MatchFlow& flow, double t) {
  const match::Scoreboard& b = flow.scoreboard();
  // The score moves only with the deaths and the roster.
  const std::pair<std::size_t, std::size_t> key{b.deaths().size(), m_announced};
  if (key == m_scoreKey) return;
  m_scoreKey = key;
  Score s;
  s.t = t;
  std::string text;
  for (const match::PlayerScore& p : b.Scores()) {
    const int actor = ActorOf(p.player.uid);
    if (!actor) continue;
    s.lines.push_back({actor, p.kills, p.deaths});
    // Serves only for comparison: "3:2/1 7:1/2 2-1" is actor 3 with 2 kills and 1 death, actor 7
    // with 1 and 2, then German and American kills.
    text += std::to_string(actor) + ":" + std::to_string(p.kills) + "/" + std::to_string(p.deaths) + " ";
  }
  s.germanKills = b.SideTotal(match::kGerman).kills;
  s.americanKills = b.SideTotal(match::kAmerican).kills;
  text += std::to_string(s.germanKills) + "-" + std::to_string(s.americanKills);
  if (text == m_score) return;
  m_score = std::move(text);
  m_writer->Add(s);
}

}  // namespace ferrox::replay
