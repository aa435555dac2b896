// RoomsFile — a machine-readable view of the room server's rooms for the
// tools that run it (`--rooms-file PATH`): one JSON document, rewritten
// atomically (temporary file, then rename) whenever the view changes, so a
// reader never sees half a file.
//
//   {"rooms": [{"room": "FriendTeam7", "master": 1, "maxPlayers": 30, "open": true,
//               "properties": ["sidouzhanchang_siren"],
//               "players": [{"actor": 1, "userId": "7", "nick": "阿尔法", "cameWith": "7", "active": true}]}]}
//
// Rooms are listed by name, players by actor number; "cameWith" is the user
// id of the player whose join reserved the seat (see RoomSlot::cameWith).
#pragma once

#include <string>

namespace roomserver {

class RoomServer;

/// The view of `server`'s rooms as the file holds it.
std::string RoomsJson(const RoomServer& server);

class RoomsFile {
 public:
  explicit RoomsFile(std::string path) : m_path(std::move(path)) {}

  /// Writes the view when it differs from the last one written. False, with
  /// `error` set, when the file cannot be written (the next call tries again).
  bool Update(const RoomServer& server, std::string& error);
  const std::string& path() const { return m_path; }

 private:
  std::string m_path;
  std::string m_written;
  bool m_any = false;
};

}  // namespace roomserver
