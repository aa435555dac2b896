/*
 * Moves the player's profile from a server message into the global machine variables.
 * UpdatePlayerInfo first fills the shared PlayerInfoProxy, then WriteProfileVariables copies that
 * store out through the typed setters. The setters share SetGlobal, which updates, creates or
 * replaces a variable by name.
 */
#include "client/account/profile_variables.h"

#include "client/account/player_info_proxy.h"
#include "client/core/debug_tool.h"
#include "fsm/variable.h"

namespace ferrox::account {

std::string GlobalString(const fsm::VariableSet& globals, std::string_view name) {
  if (const fsm::Variable* v = globals.Find(name))
    if (const std::string* s = v->As<std::string>()) return *s;
  return {};
}

namespace {

// The caller must pair T with kind (std::string with String, int with Int), as nothing here checks
// the pair. A variable of the same kind only has its value changed; otherwise a fresh one is set
// under the name.
template <class T>
void SetGlobal(fsm::VariableSet& globals, std::string_view name, fsm::VarKind kind, T value) {
  if (fsm::Variable* v = globals.Find(name)) {
    if (v->kind == kind) {
      v->value = std::move(value);
      return;
    }
    DebugTool::Warning("global variable \"" + std::string(name) + "\" has the wrong kind; replaced");
  }
  fsm::Variable fresh;
  fresh.name = std::string(name);
  fresh.kind = kind;
  fresh.value = std::move(value);
  globals.Set(std::move(fresh));
}

}  // namespace

void SetGlobalString(fsm::VariableSet& globals, std::string_view name, std::string value) {
  SetGlobal(globals, name, fsm::VarKind::String, std::move(value));
}

void SetGlobalInt(fsm::VariableSet& globals, std::string_view name, std::int32_t value) {
  SetGlobal(globals, name, fsm::VarKind::Int, static_cast<int>(value));
}

void WriteProfileVariables(fsm::VariableSet& globals, const PlayerInfoProxy& p, std::uint32_t rankId) {
  SetGlobalString(globals, var::kPlayerName, p.nick);
  SetGlobalInt(globals, var::kPlayerUserId, static_cast<std::int32_t>(p.uid));
  SetGlobalInt(globals, var::kKillCountAll, static_cast<std::int32_t>(p.killplayercount));
  SetGlobalInt(globals, var::kWins, static_cast<std::int32_t>(p.wincount));
  // With 3 games and 5 wins losecount wraps to 4294967294 and is written as -2.
  SetGlobalInt(globals, var::kLosses, static_cast<std::int32_t>(p.losecount));
  SetGlobalInt(globals, var::kSignInDays, static_cast<std::int32_t>(p.loginTimes));
  SetGlobalInt(globals, var::kRankId, static_cast<std::int32_t>(rankId));
}

void UpdatePlayerInfo(fsm::VariableSet& globals, const ProtocolVo::S2CUpdatePlayerInfo& msg) {
  DebugTool::Log("收到了玩家信息");
  PlayerInfoProxy& profile = PlayerInfoProxy::instance();
  // The store must be filled before it is written out. It has no rank field, so the rank is passed
  // on separately from msg.
  profile.ApplyProfile(msg);
  WriteProfileVariables(globals, profile, msg.rankid());
}

}  // namespace ferrox::account
