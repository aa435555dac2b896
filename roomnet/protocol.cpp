/*
 * Turns the shared enumerations into coarser states or log text, and parses server addresses. The
 * functions keep no state, so they can be called in any order. The name switches have no default
 * label and fall through to "?" for a value outside their enumerators, while ConnectionStateOf
 * sends whatever it does not list to Connected.
 */
#include "roomnet/protocol.h"

#include <charconv>

namespace roomnet {

ConnectionState ConnectionStateOf(ClientState s) {
  switch (s) {
    case ClientState::PeerCreated:
    case ClientState::Disconnected:
      return ConnectionState::Disconnected;
    case ClientState::ConnectingToServer:
      return ConnectionState::Connecting;
    case ClientState::Authenticating:
      return ConnectionState::InitializingApplication;
    case ClientState::Disconnecting:
      return ConnectionState::Disconnecting;
    // Covers ConnectedToMaster through Leaving, so lobby and room transitions all count as
    // Connected. A ClientState added without its own case would be reported as Connected too.
    default:
      return ConnectionState::Connected;
  }
}

const char* ToString(ConnectionState s) {
  switch (s) {
    case ConnectionState::Disconnected:
      return "Disconnected";
    case ConnectionState::Connecting:
      return "Connecting";
    case ConnectionState::Connected:
      return "Connected";
    case ConnectionState::Disconnecting:
      return "Disconnecting";
    case ConnectionState::InitializingApplication:
      return "InitializingApplication";
  }
  return "?";
}

const char* ToString(ClientState s) {
  switch (s) {
    case ClientState::PeerCreated:
      return "PeerCreated";
    case ClientState::ConnectingToServer:
      return "ConnectingToServer";
    case ClientState::Authenticating:
      return "Authenticating";
    case ClientState::ConnectedToMaster:
      return "ConnectedToMaster";
    case ClientState::JoiningLobby:
      return "JoiningLobby";
    case ClientState::JoinedLobby:
      return "JoinedLobby";
    case ClientState::Joining:
      return "Joining";
    case ClientState::Joined:
      return "Joined";
    case ClientState::Leaving:
      return "Leaving";
    case ClientState::Disconnecting:
      return "Disconnecting";
    case ClientState::Disconnected:
      return "Disconnected";
  }
  return "?";
}

const char* ToString(DisconnectCause c) {
  switch (c) {
    case DisconnectCause::None:
      return "None";
    case DisconnectCause::ExceptionOnConnect:
      return "ExceptionOnConnect";
    case DisconnectCause::Exception:
      return "Exception";
    case DisconnectCause::ServerTimeout:
      return "ServerTimeout";
    case DisconnectCause::ClientTimeout:
      return "ClientTimeout";
    case DisconnectCause::DisconnectByServer:
      return "DisconnectByServer";
    case DisconnectCause::DisconnectByServerLogic:
      return "DisconnectByServerLogic";
    case DisconnectCause::MaxCcuReached:
      return "MaxCcuReached";
    case DisconnectCause::InvalidAuthentication:
      return "InvalidAuthentication";
    case DisconnectCause::InvalidAppVersion:
      return "InvalidAppVersion";
    case DisconnectCause::InvalidProtocol:
      return "InvalidProtocol";
    case DisconnectCause::DisconnectByClientLogic:
      return "DisconnectByClientLogic";
    case DisconnectCause::InvalidAddress:
      return "InvalidAddress";
  }
  // Reachable in practice: RoomClient casts the number that arrives with a transport disconnect
  // straight to DisconnectCause, so it need not match an enumerator.
  return "?";
}

const char* ToString(ErrorCode c) {
  switch (c) {
    case ErrorCode::Ok:
      return "Ok";
    case ErrorCode::RoomFull:
      return "RoomFull";
    case ErrorCode::RoomClosed:
      return "RoomClosed";
    case ErrorCode::RoomNotFound:
      return "RoomNotFound";
    case ErrorCode::RoomNameTaken:
      return "RoomNameTaken";
    case ErrorCode::NoMatchFound:
      return "NoMatchFound";
    case ErrorCode::InvalidOperation:
      return "InvalidOperation";
    case ErrorCode::NotAllowedInState:
      return "NotAllowedInState";
    case ErrorCode::ServerFull:
      return "ServerFull";
    case ErrorCode::InvalidArgument:
      return "InvalidArgument";
    case ErrorCode::RateLimited:
      return "RateLimited";
    case ErrorCode::MessageTooLarge:
      return "MessageTooLarge";
  }
  return "?";
}

const char* ToString(LogLevel l) {
  switch (l) {
    case LogLevel::Debug:
      return "debug";
    case LogLevel::Info:
      return "info";
    case LogLevel::Warning:
      return "warning";
    case LogLevel::Error:
      return "error";
  }
  return "?";
}

// host and port are written only on success; after a false return the caller's values are
// unchanged.
bool SplitHostPort(std::string_view text, std::string& host, std::uint16_t& port) {
  // Searching from the right leaves earlier colons in the host: "::1:5055" gives "::1" and 5055.
  auto colon = text.rfind(':');
  // Rejects text with no colon, an empty host (":5055") and an empty port ("host:").
  if (colon == std::string_view::npos || colon == 0 || colon + 1 >= text.size()) return false;
  unsigned value = 0;
  auto digits = text.substr(colon + 1);
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // from_chars stops at the first non-digit, so the end check is what rejects "80x". It also
  // accepts no leading space or plus sign, and reports a number too large for unsigned through ec.
  // The range check must come before the cast to 16 bits, where 65536 would wrap to 0. Port 0
  // itself is accepted.
  if (ec != std::errc() || end != digits.data() + digits.size() || value > 65535) return false;
  host = std::string(text.substr(0, colon));
  port = static_cast<std::uint16_t>(value);
  return true;
}

}  // namespace roomnet
