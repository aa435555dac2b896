/*
 * Turns target groups and players into text for log lines, reads a target group back from text,
 * and passes the bridge's messages to the engine log.
 */
#include "client/session/net_names.h"

#include <cctype>

#include "engine/core/log.h"

namespace ferrox::session {

const char* TargetName(roomnet::TargetGroup group) {
  switch (group) {
    case roomnet::TargetGroup::All:
      return "All";
    case roomnet::TargetGroup::Others:
      return "Others";
    case roomnet::TargetGroup::MasterClient:
      return "MasterClient";
    case roomnet::TargetGroup::AllBuffered:
      return "AllBuffered";
    case roomnet::TargetGroup::OthersBuffered:
      return "OthersBuffered";
    case roomnet::TargetGroup::Actor:
      break;
  }
  // Reached for Actor and also for a value outside the enumeration, so the result is never null.
  return "Actor";
}

std::optional<roomnet::TargetGroup> TargetFromString(std::string_view text) {
  std::string lower(text);
  // The unsigned char cast is needed because std::tolower is undefined for negative values other
  // than EOF, which a plain char can hold for non-ASCII text.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower == "all") return roomnet::TargetGroup::All;
  if (lower == "allbuffered") return roomnet::TargetGroup::AllBuffered;
  if (lower == "masterclient") return roomnet::TargetGroup::MasterClient;
  if (lower == "others") return roomnet::TargetGroup::Others;
  if (lower == "othersbuffered") return roomnet::TargetGroup::OthersBuffered;
  // Spaces are not trimmed, and "actor" is not accepted.
  return std::nullopt;
}

std::string PlayerText(const roomnet::RoomPlayer* player) { return player ? player->ToString() : "none"; }

void NetDebug(std::string_view text) { engine::LogInfo(text); }
void NetWarning(std::string_view text) { engine::LogWarning(text); }
void NetError(std::string_view text) { engine::LogError(text); }

}  // namespace ferrox::session
