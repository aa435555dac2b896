#pragma once
// Reading a replay file back. A file cut at any byte (a crash while
// recording, a copy still being written) reads up to its last whole record;
// a record whose check sum is wrong ends the reading there too. Record types
// this build does not know are skipped.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/replay/replay_records.h"

namespace ferrox::replay {

/// A replay as read: the records of each kind in file order.
struct Replay {
  bool hasHeader = false;
  ReplayHeader header;
  std::vector<PlayerInfo> players;
  std::vector<PlayerLeft> left;
  std::vector<PoseFrame> frames;
  std::vector<Shot> shots;
  std::vector<Explosion> explosions;
  std::vector<Death> deaths;
  std::vector<Respawn> respawns;
  std::vector<Voice> voice;
  std::vector<Score> scores;
  std::vector<Phase> phases;

  uint64_t records = 0;    ///< whole records read, the header included
  uint64_t bytesRead = 0;  ///< the end of the last whole record
  uint64_t size = 0;       ///< the bytes given
  /// Why reading stopped before `size` ("" when it read everything).
  std::string stopped;

  /// The time of the last record (0 for none).
  double Duration() const;
  /// The player with `id`, or null.
  const PlayerInfo* Player(int32_t id) const;
  /// The last pose frame at or before `t`, or null before the first.
  const PoseFrame* FrameAt(double t) const;
  /// The scoreboard in force at `t`, or null before the first.
  const Score* ScoreAt(double t) const;
};

/// Reads replay bytes; never fails: what cannot be read is left out and
/// `stopped` says why.
Replay ReadReplay(std::string_view bytes);
/// Reads a replay file; empty, with `error` set, when it cannot be read or
/// does not start as a replay file.
std::optional<Replay> ReadReplayFile(const std::filesystem::path& path, std::string& error);

}  // namespace ferrox::replay
