#pragma once
// The global machine variables that show and pass the profile, and the
// sign-in input variables the screens write. Looked up by name at each use.

#include <cstdint>
#include <string>
#include <string_view>

#include "account/account.pb.h"

namespace fsm {
class VariableSet;
}

namespace ferrox::account {

class PlayerInfoProxy;

namespace var {
inline constexpr std::string_view kPlayerName = "玩家名字";
inline constexpr std::string_view kPlayerUserId = "玩家UserID";
inline constexpr std::string_view kKillCountAll = "killcountAll";
inline constexpr std::string_view kWins = "胜利次数";
inline constexpr std::string_view kLosses = "失败次数";
inline constexpr std::string_view kSignInDays = "签到天数";
inline constexpr std::string_view kRankId = "RankID";

inline constexpr std::string_view kRegistUserName = "username";
inline constexpr std::string_view kRegistPassword = "password";
inline constexpr std::string_view kLoginUserName = "loginusername";
inline constexpr std::string_view kLoginPassword = "loginPassWord";
}  // namespace var

/// A global string variable's value; empty when it is missing or not a string.
std::string GlobalString(const fsm::VariableSet& globals, std::string_view name);
/// Writes a global string / int, creating the variable when the project lacks it.
void SetGlobalString(fsm::VariableSet& globals, std::string_view name, std::string value);
void SetGlobalInt(fsm::VariableSet& globals, std::string_view name, std::int32_t value);

/// Writes the profile variables from the store, and "RankID" from `rankId`.
/// Unsigned values become signed 32-bit integers by their bit pattern.
void WriteProfileVariables(fsm::VariableSet& globals, const PlayerInfoProxy& profile, std::uint32_t rankId);

/// The shared profile step of both account actions: log, fill the store from
/// `msg`, write the profile variables.
void UpdatePlayerInfo(fsm::VariableSet& globals, const ProtocolVo::S2CUpdatePlayerInfo& msg);

}  // namespace ferrox::account
