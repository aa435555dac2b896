/*
 * Turns the server's rooms into one line of JSON and keeps a file on disk in step with it.
 * RoomsJson builds the text in a fixed order, and Update compares it with the last text written to
 * decide whether to touch the disk. A change goes to a temporary file first, which then replaces
 * the real one.
 */
#include "services/room/rooms_file.h"

#include <algorithm>
#include <cstdio>
#include <fstream>

#include <nlohmann/json.hpp>

#include "services/room/room.h"
#include "services/room/room_server.h"

namespace roomserver {

std::string RoomsJson(const RoomServer& server) {
  std::vector<const Room*> rooms = server.Rooms();
  // Sorted so that the same rooms give the same text whatever order the server lists them in;
  // otherwise Update would rewrite the file for nothing.
  std::sort(rooms.begin(), rooms.end(), [](const Room* a, const Room* b) { return a->name < b->name; });
  nlohmann::json list = nlohmann::json::array();
  for (const Room* r : rooms) {
    nlohmann::json keys = nlohmann::json::array();
    // Property names are exported, their values are not.
    for (const auto& [key, value] : r->settings.customProperties) keys.push_back(key);
    nlohmann::json players = nlohmann::json::array();
    for (const auto& [actor, slot] : r->slots)  // a map: in actor order
      players.push_back({{"actor", actor},
                         {"userId", slot.userId},
                         {"nick", slot.nickname},
                         {"cameWith", slot.cameWith},
                         {"active", !slot.inactive}});
    list.push_back({{"room", r->name},
                    {"master", r->master},
                    {"maxPlayers", r->settings.maxPlayers},
                    {"open", r->settings.isOpen},
                    {"properties", std::move(keys)},
                    {"players", std::move(players)}});
  }
  // Invalid UTF-8 in a peer's nickname must not stop the view.
  return nlohmann::json{{"rooms", std::move(list)}}.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) +
         "\n";
}

bool RoomsFile::Update(const RoomServer& server, std::string& error) {
  std::string view = RoomsJson(server);
  // m_any is false until the first success, so the file is created even when there are no rooms.
  if (m_any && view == m_written) return true;
  const std::string tmp = m_path + ".tmp";
  {
    // The inner block closes the stream before the rename, and the flush brings write errors out
    // in time for the check.
    std::ofstream out(tmp, std::ios::trunc | std::ios::binary);
    out << view;
    out.flush();
    if (!out) {
      error = "cannot write " + tmp;
      return false;
    }
  }
  if (std::rename(tmp.c_str(), m_path.c_str()) != 0) {
    error = "cannot rename " + tmp + " to " + m_path;
    std::remove(tmp.c_str());
    return false;
  }
  m_written = std::move(view);
  m_any = true;
  return true;
}

}  // namespace roomserver
