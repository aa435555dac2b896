#pragma once
// Direct room-service access for the machines: create a room with any
// options, copy the lobby's room list into arrays, split the presence list
// by online and in-room state, and two diagnostics (DebugAction here,
// NewBehaviourScript in new_behaviour_script.h).

#include <string>
#include <vector>

#include "fsm/action.h"
#include "fsm/param.h"

namespace ferrox::session {

/// A list of texts: each item a literal string or a string variable.
class TextList : public fsm::ParamBase {
 public:
  bool FromJson(const nlohmann::json& j, const fsm::BindScope& scope, std::string& error) override;
  std::string TypeName() const override { return "string[]"; }
  std::vector<std::string> Get() const;
  std::size_t Size() const { return m_items.size(); }
  void Add(std::string literal) { m_items.emplace_back(std::move(literal)); }

 private:
  std::vector<fsm::Param<std::string>> m_items;
};

/// A list of optional array variables: each item {"var": name} or null.
class ArrayRefList : public fsm::ParamBase {
 public:
  bool FromJson(const nlohmann::json& j, const fsm::BindScope& scope, std::string& error) override;
  std::string TypeName() const override { return "var:array?[]"; }
  /// The array variable at `i` now, or null (unset, missing, or past the end).
  fsm::Variable* At(std::size_t i) const;

 private:
  std::vector<fsm::VarRef> m_refs;
};

class CreateRoomAdvanced : public fsm::Action {
 public:
  fsm::Param<std::string> roomName;
  fsm::Param<int> maxNumberOfPLayers{0};
  fsm::Param<bool> isVisible{true};
  fsm::Param<bool> isOpen{true};
  fsm::Param<int> playerTimeToLive;
  fsm::Param<int> emptyRoomTimeToLive;
  fsm::Param<bool> cleanupCacheOnLeave;
  fsm::Param<bool> publishUserId;
  TextList plugins;
  TextList customPropertyKey;
  fsm::VarList customPropertyValue;
  TextList lobbyCustomProperties;

  void Params(fsm::ParamList& p) override {
    p("roomName", roomName)("maxNumberOfPLayers", maxNumberOfPLayers)("isVisible", isVisible)("isOpen", isOpen)(
        "playerTimeToLive", playerTimeToLive)("emptyRoomTimeToLive", emptyRoomTimeToLive)(
        "cleanupCacheOnLeave", cleanupCacheOnLeave)("publishUserId", publishUserId)("plugins", plugins)(
        "customPropertyKey", customPropertyKey)("customPropertyValue", customPropertyValue)("lobbyCustomProperties",
                                                                                            lobbyCustomProperties);
  }
  void OnEnter() override;
};

class GetRoomListProperties : public fsm::Action {
 public:
  fsm::VarRef names{fsm::VarKind::Array};
  fsm::VarRef playerCounts{fsm::VarKind::Array};
  fsm::VarRef maxPlayers{fsm::VarKind::Array};
  TextList customPropertyKeys;
  ArrayRefList customPropertiesValues;
  fsm::EventParam notInLobbyEvent;

  void Params(fsm::ParamList& p) override {
    p("names", names)("playerCounts", playerCounts)("maxPlayers", maxPlayers)("customPropertyKeys", customPropertyKeys)(
        "customPropertiesValues", customPropertiesValues)("notInLobbyEvent", notInLobbyEvent);
  }
  void OnEnter() override;
};

class GetFriendsOnlineStatus : public fsm::Action {
 public:
  fsm::VarRef friendsOnlineStatus{fsm::VarKind::Array};
  fsm::VarRef onlineFriends{fsm::VarKind::Array};
  fsm::VarRef offlineFriends{fsm::VarKind::Array};
  fsm::EventParam successEvent, failureEvent;

  void Params(fsm::ParamList& p) override {
    p("friendsOnlineStatus", friendsOnlineStatus)("onlineFriends", onlineFriends)("offlineFriends", offlineFriends)(
        "successEvent", successEvent)("failureEvent", failureEvent);
  }
  void OnEnter() override;
};

class GetFriendsinRoomStatus : public fsm::Action {
 public:
  fsm::VarRef friendsInRoomStatus{fsm::VarKind::Array};
  fsm::VarRef inRoomFriends{fsm::VarKind::Array};
  fsm::VarRef inLobbyFriends{fsm::VarKind::Array};
  fsm::EventParam successEvent, failureEvent;

  void Params(fsm::ParamList& p) override {
    p("friendsInRoomStatus", friendsInRoomStatus)("inRoomFriends", inRoomFriends)("inLobbyFriends", inLobbyFriends)(
        "successEvent", successEvent)("failureEvent", failureEvent);
  }
  void OnEnter() override;
};

class DebugAction : public fsm::Action {
 public:
  void OnEnter() override;
};

}  // namespace ferrox::session
