#pragma once
// ReplayWriter: records a match to a replay file as it runs. Records are
// buffered and handed to the operating system once a record is a second (of
// match time) newer than the last hand-over, so a crash of the process loses
// at most the last second; Flush() hands them over at once.
//
// One thread: the match's (the main thread). Times are the caller's, seconds
// since the recording began, and never go back. A write failure (disk full,
// file removed) is logged once, reported by ok() and error(), and the writer
// stops writing: the match goes on.
//
// The file format is in replay_format.h; ReadReplay() reads it back.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "client/replay/replay_records.h"

namespace ferrox::replay {

class ReplayWriter {
 public:
  /// Creates `path` (and its folder), replacing a file there, and writes the
  /// header. Null, with `error` set, when the file cannot be created.
  static std::unique_ptr<ReplayWriter> Create(const std::filesystem::path& path, const ReplayHeader& header,
                                              std::string& error);
  /// Flushes and closes.
  ~ReplayWriter();
  ReplayWriter(const ReplayWriter&) = delete;
  ReplayWriter& operator=(const ReplayWriter&) = delete;

  void Add(const PlayerInfo& r);
  void Add(const PlayerLeft& r);
  void Add(const PoseFrame& r);
  void Add(const Shot& r);
  void Add(const Explosion& r);
  void Add(const Death& r);
  void Add(const Respawn& r);
  void Add(const Voice& r);
  void Add(const Score& r);
  void Add(const Phase& r);

  /// Call once per frame: hands buffered records over when the last
  /// hand-over is a second older than `now`, records or not.
  void Service(double now);
  /// Hands every buffered record to the operating system now.
  void Flush();

  bool ok() const { return m_error.empty(); }
  const std::string& error() const { return m_error; }
  const std::filesystem::path& path() const { return m_path; }
  /// Bytes in the file so far, buffered ones included.
  uint64_t bytes() const { return m_written + m_buffer.size(); }

 private:
  ReplayWriter(int fd, std::filesystem::path path);
  void Append(uint8_t type, const std::string& payload, double t);

  int m_fd;
  std::filesystem::path m_path;
  std::string m_buffer;
  std::string m_payload;  // reused for each record
  uint64_t m_written = 0;
  double m_lastFlush = 0;
  std::string m_error;
};

/// Where a match started at `startedUnixMs` in room `room` is recorded
/// under `folder`: "match-YYYYMMDD-HHMMSS-ROOM.replay" (UTC), the room's
/// name reduced to letters, digits, '-' and '_'; "-2", "-3"... added when
/// such a file is there already.
std::filesystem::path ReplayPath(const std::filesystem::path& folder, const std::string& room, int64_t startedUnixMs);

/// The picture of a match beside its replay file: "X.replay" -> "X.png".
std::filesystem::path PicturePathFor(const std::filesystem::path& replayFile);

}  // namespace ferrox::replay
