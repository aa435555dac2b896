#pragma once
// MatchRecorder: records the match of its scene to a replay file while it
// runs, beside "Match Flow" (whose MatchFlow it follows). One client records
// a match: the master client, from the first frame it sees the match in its
// warm-up or round. A master who leaves ends its file there; the next master
// then starts a second file of the same match from where it took over.
//
// What goes in: the players of the roster (late joiners when they get their
// side) and their leaving; every player's pose at the room's send rate, as
// this client shows it (the own role as it is, the others as interpolated
// from their streams); shots with the players they struck, explosions,
// deaths, respawns, who is talking, the score whenever it changes and the
// phases. At the end of the round (or when the client leaves the room first)
// the file is closed and, unless switched off, a PNG picture of the match is
// written next to it ("X.replay" -> "X.png").
//
// The folder: `folder`, else the process's RecordingFolder(); with neither,
// nothing is recorded. Main thread only.
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "client/combat/combat_net.h"
#include "client/replay/replay_records.h"
#include "client/replay/replay_writer.h"
#include "engine/scene/behaviour.h"

namespace roomnet {
class RoomClient;
}
namespace ferrox::match {
class MatchFlow;
}
namespace ferrox::combat {
class explosionForce;
}

namespace ferrox::replay {

/// The folder recordings go to where a recorder names none ("" = off). One
/// process is one player, so this is the process's setting (`--replays`).
void SetRecordingFolder(const std::filesystem::path& folder);
const std::filesystem::path& RecordingFolder();

class MatchRecorder : public engine::Cloneable<MatchRecorder, engine::Behaviour> {
 public:
  enum class State { Waiting, Recording, Done };

  std::string folder;
  bool writePicture = true;
  int pictureWidth = 800;

  MatchRecorder() = default;
  MatchRecorder(const MatchRecorder& o);
  ~MatchRecorder() override;

  State state() const { return m_state; }
  /// The file being (or last) written, and its picture; empty before.
  const std::filesystem::path& file() const { return m_file; }
  const std::filesystem::path& picture() const { return m_picture; }
  /// Seconds into the recording at this frame (the records' time).
  double recordingTime() const { return Now(); }

  void LateUpdate() override;
  void OnDestroy() override;
  std::string TypeName() const override { return "MatchRecorder"; }

 private:
  struct Known {
    std::string uid;
    bool announced = false, left = false;
    int viewId = 0;          ///< of the role shown now (0: none)
    bool dead = false;       ///< died; the next role is a respawn
    Pose pose;               ///< as last seen
    bool seen = false;       ///< a pose was ever seen
    double voiceAt = -1;     ///< when voice was last heard or sent
    double voicePlayed = 0;  ///< seconds its speaker had played at the last look
    bool talking = false;
  };

  match::MatchFlow* Flow() const;
  roomnet::RoomClient* Client() const;
  double Now() const;
  void Begin(const std::filesystem::path& dir, roomnet::RoomClient& client);
  void Finish();
  void FollowPlayers(const match::MatchFlow& flow, roomnet::RoomClient& client, double t);
  void FollowRoles(double t);
  void FollowDeaths(const match::MatchFlow& flow, double t);
  void FollowVoice(double t);
  void FollowExplosions(double t);
  void RecordPhase(const match::MatchFlow& flow, double t);
  void RecordScore(const match::MatchFlow& flow, double t);
  void OnShot(const combat::CombatNet& net, const combat::CombatNet::ShotReport& shot);
  int ActorOf(const std::string& uid) const;

  State m_state = State::Waiting;
  std::unique_ptr<ReplayWriter> m_writer;
  std::filesystem::path m_file, m_picture;
  double m_t0 = 0;
  double m_nextPose = 0;
  double m_poseInterval = 0.05;
  int m_phase = 0;  ///< the last phase recorded (MatchPhase)
  std::size_t m_deaths = 0;
  std::string m_score;                                                 ///< the last score recorded, as text
  std::size_t m_announced = 0;                                         ///< PlayerInfo records written
  std::pair<std::size_t, std::size_t> m_scoreKey{~std::size_t(0), 0};  ///< the deaths and players behind it
  std::map<int, Known> m_players;                                      ///< by actor
  std::vector<engine::ComponentHandle<combat::CombatNet>> m_hooked;
  std::vector<engine::GameObjectHandle> m_blasts;
};

}  // namespace ferrox::replay
