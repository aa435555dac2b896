// Constants and enumerations shared by the room client and the room server.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace roomnet {

inline constexpr std::uint32_t kProtocolVersion = 1;
inline constexpr std::uint8_t kReliableChannel = 0;
inline constexpr std::uint8_t kStreamChannel = 1;
inline constexpr std::size_t kChannelCount = 2;
/// View ids are handed out per actor: actor * kMaxViewIds + n, n in [1, kMaxViewIds).
/// Ids below kMaxViewIds belong to the room (scene objects, owned by the master).
inline constexpr int kMaxViewIds = 1000;
inline constexpr int kDefaultSendRate = 20;

/// Connection state as the client reports it.
enum class ConnectionState : int {
  Disconnected = 0,
  Connecting = 1,
  Connected = 2,
  Disconnecting = 3,
  InitializingApplication = 4
};

/// Finer client state; ConnectionStateOf maps it to the coarse state.
enum class ClientState : int {
  PeerCreated = 0,
  ConnectingToServer,
  Authenticating,
  ConnectedToMaster,
  JoiningLobby,
  JoinedLobby,
  Joining,
  Joined,
  Leaving,
  Disconnecting,
  Disconnected,
};

enum class DisconnectCause : int {
  None = 0,
  ExceptionOnConnect = 1,  ///< the transport could not reach the server
  Exception = 2,
  ServerTimeout = 3,  ///< the server stopped answering
  ClientTimeout = 4,  ///< the server dropped us for silence
  DisconnectByServer = 5,
  DisconnectByServerLogic = 6,
  MaxCcuReached = 7,
  InvalidAuthentication = 8,
  InvalidAppVersion = 9,
  InvalidProtocol = 10,
  DisconnectByClientLogic = 11,
  InvalidAddress = 12,
};

enum class ErrorCode : int {
  Ok = 0,
  RoomFull = 1,
  RoomClosed = 2,
  RoomNotFound = 3,
  RoomNameTaken = 4,
  NoMatchFound = 5,
  InvalidOperation = 6,
  NotAllowedInState = 7,
  ServerFull = 8,
  InvalidArgument = 9,
  RateLimited = 10,
  MessageTooLarge = 11,
};

enum class TargetGroup : int { All = 0, Others = 1, MasterClient = 2, AllBuffered = 3, OthersBuffered = 4, Actor = 5 };
enum class MatchmakingMode : int { FillRoom = 0, SerialMatching = 1, RandomMatching = 2 };
enum class RoomOp : int { Create = 1, Join = 2, JoinRandom = 3 };

enum class LogLevel : int { Debug = 0, Info = 1, Warning = 2, Error = 3 };
/// The auth type of a hello whose token is the player's account-server session.
inline constexpr const char* kSessionAuthType = "session";

/// Injected sink for every log line of the client and the server.
using Logger = std::function<void(LogLevel, std::string_view)>;

ConnectionState ConnectionStateOf(ClientState s);
const char* ToString(ConnectionState s);
const char* ToString(ClientState s);
const char* ToString(DisconnectCause c);
const char* ToString(ErrorCode c);
const char* ToString(LogLevel l);

/// "host:port" -> parts; false on a malformed text.
bool SplitHostPort(std::string_view text, std::string& host, std::uint16_t& port);

}  // namespace roomnet
