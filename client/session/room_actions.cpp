/*
 * Copies data between state machine variables and the room client. Outgoing, CreateRoomAdvanced
 * gathers its parameters into RoomOptions and asks for a room; incoming, the list actions read the
 * client's room or presence list and write it into array variables. The helpers at the top carry
 * the shared rules: ArrayOf makes sure a variable holds an array, Resized and Put fill slots by
 * index, and Fill builds a filtered list from scratch. TextList and ArrayRefList parse the list
 * parameters from JSON before any action reads them.
 */
#include "client/session/room_actions.h"

#include <nlohmann/json.hpp>

#include "client/core/debug_tool.h"
#include "client/session/net_names.h"
#include "client/session/room_connection.h"
#include "fsm/value_convert.h"
#include "roomnet/engine_value.h"

namespace ferrox::session {
namespace {

// Logs a warning when there is no connection, so a caller can simply return on null. The other
// actions here use ConnectionOf directly and handle the missing connection themselves.
roomnet::RoomClient* ClientOf(const fsm::Action& a) {
  RoomConnection* c = ConnectionOf(a);
  if (!c) NetWarning(a.Location() + ": no room connection in this game; run the scene with --room HOST:PORT");
  return c ? &c->client() : nullptr;
}

// Handles a variable that holds something other than an array, one that holds a null array
// pointer, and one that is ready to use. An existing array is changed in place, so every holder of
// the same shared pointer sees the new contents.
fsm::ArrayValue& ArrayOf(fsm::Variable& v) {
  auto* p = v.As<std::shared_ptr<fsm::ArrayValue>>();
  if (!p) {
    v.value = std::make_shared<fsm::ArrayValue>();
    p = v.As<std::shared_ptr<fsm::ArrayValue>>();
  }
  // The variable's declared kind overrides whatever the array carried, because the later
  // conversions go by the array's kind.
  if (!*p) *p = std::make_shared<fsm::ArrayValue>();
  (*p)->elementKind = v.elementKind;
  return **p;
}

/// Resizes to `n`: elements kept, new ones the kind's default.
fsm::ArrayValue& Resized(fsm::Variable& v, std::size_t n) {
  // Growing from 3 to 5 keeps elements 0 to 2 and gives 3 and 4 the default; shrinking cuts off
  // the tail.
  fsm::ArrayValue& a = ArrayOf(v);
  a.items.resize(n, fsm::DefaultValue(a.elementKind));
  return a;
}

/// Stores `value` as element `i` when the element kind can hold it.
void Put(fsm::ArrayValue& a, std::size_t i, const engine::Value& value) {
  fsm::VarValue out;
  // An index past the end or a value that does not convert leaves the array untouched.
  if (i < a.items.size() && fsm::FromValue(value, a.elementKind, fsm::VarKind::Int, out)) a.items[i] = std::move(out);
}

/// Fills an optional output array with one element per entry that `pick` gives.
template <class Pick>
void Fill(const fsm::VarRef& ref, const std::vector<roomnet::FriendInfo>& friends, const Pick& pick) {
  // An output that is not bound is skipped, so a machine need only supply the arrays it wants.
  fsm::Variable* v = ref.Get();
  if (!v) return;
  fsm::ArrayValue& a = ArrayOf(*v);
  a.items.clear();
  for (const auto& f : friends) {
    engine::Value value;
    // A refused entry takes no slot, which is how the filtered lists come out shorter than the
    // presence list.
    if (!pick(f, value)) continue;
    fsm::VarValue out;
    // An accepted entry that does not convert still takes a slot with the default, so a status
    // array stays aligned with the presence list.
    a.items.push_back(fsm::FromValue(value, a.elementKind, fsm::VarKind::Int, out) ? std::move(out)
                                                                                   : fsm::DefaultValue(a.elementKind));
  }
}

/// The presence list, or null (with failureEvent) when there is none yet.
const std::vector<roomnet::FriendInfo>* FriendsOr(fsm::Action& a, const fsm::EventParam& failureEvent) {
  // Only a list that has not arrived counts as failure; an empty one goes on and yields empty
  // arrays.
  RoomConnection* c = ConnectionOf(a);
  if (!c || !c->client().friendList()) {
    a.Fire(failureEvent);
    a.Finish();
    return nullptr;
  }
  return &*c->client().friendList();
}

}  // namespace

// ---------------------------------------------------------------- parameters

bool TextList::FromJson(const nlohmann::json& j, const fsm::BindScope& scope, std::string& error) {
  // Parsing replaces earlier contents, and null means an empty list. On a bad item the ones before
  // it remain in the list, so a false result must not be followed by use of the value.
  m_items.clear();
  if (j.is_null()) return true;
  if (!j.is_array()) {
    error = "expected a list of texts, got " + j.dump();
    return false;
  }
  for (std::size_t i = 0; i < j.size(); ++i) {
    fsm::Param<std::string> p;
    if (!p.FromJson(j[i], scope, error)) {
      error = "item " + std::to_string(i) + ": " + error;
      return false;
    }
    m_items.push_back(std::move(p));
  }
  return true;
}

std::vector<std::string> TextList::Get() const {
  std::vector<std::string> out;
  out.reserve(m_items.size());
  for (const auto& p : m_items) out.push_back(p.Get());
  return out;
}

bool ArrayRefList::FromJson(const nlohmann::json& j, const fsm::BindScope& scope, std::string& error) {
  m_refs.clear();
  if (j.is_null()) return true;
  if (!j.is_array()) {
    error = "expected a list of {\"var\": \"array\"} or null, got " + j.dump();
    return false;
  }
  for (std::size_t i = 0; i < j.size(); ++i) {
    fsm::VarRef ref(fsm::VarKind::Array);
    // A null item still adds an unset reference, so that later items keep their index and stay
    // paired with their property key.
    if (!j[i].is_null() && !ref.FromJson(j[i], scope, error)) {
      error = "item " + std::to_string(i) + ": " + error;
      return false;
    }
    m_refs.push_back(std::move(ref));
  }
  return true;
}

fsm::Variable* ArrayRefList::At(std::size_t i) const { return i < m_refs.size() ? m_refs[i].Get() : nullptr; }

// ---------------------------------------------------------------- actions

void CreateRoomAdvanced::OnEnter() {
  Finish();
  roomnet::RoomClient* client = ClientOf(*this);
  if (!client) return;
  roomnet::RoomOptions options;
  const auto keys = customPropertyKey.Get();
  const auto values = customPropertyValue.Values();
  // Keys and values pair up by index and the surplus of the longer list is ignored: three keys
  // with two values set two properties. A repeated key keeps its last value.
  for (std::size_t i = 0; i < keys.size() && i < values.size(); ++i)
    options.customProperties[keys[i]] = roomnet::FromEngine(fsm::ToValue(values[i]));
  options.lobbyProperties = lobbyCustomProperties.Get();
  options.maxPlayers = static_cast<std::uint8_t>(maxNumberOfPLayers.Get());  // the service's unsigned 8 bits
  options.isVisible = isVisible.Get();
  options.isOpen = isOpen.Get();
  // Optional settings are copied only when set; otherwise the defaults of RoomOptions stand.
  if (playerTimeToLive.IsSet()) options.playerTtlMs = playerTimeToLive.Get();
  if (emptyRoomTimeToLive.IsSet()) options.emptyRoomTtlMs = emptyRoomTimeToLive.Get();
  if (cleanupCacheOnLeave.IsSet()) options.cleanupCacheOnLeave = cleanupCacheOnLeave.Get();
  if (publishUserId.IsSet()) options.publishUserId = publishUserId.Get();
  if (plugins.Size() > 0) options.plugins = plugins.Get();
  client->CreateRoom(roomName.IsSet() ? roomName.Get() : std::string(), options);
}

void GetRoomListProperties::OnEnter() {
  RoomConnection* c = ConnectionOf(*this);
  if (!c || !c->client().inLobby()) {
    Fire(notInLobbyEvent);
    Finish();
    return;
  }
  const auto& rooms = c->client().roomList();
  const std::size_t n = rooms.size();
  // Each bound array is sized to the room count up front, so index i means the same room in all of
  // them.
  fsm::ArrayValue* nameArr = names.Get() ? &Resized(*names.Get(), n) : nullptr;
  fsm::ArrayValue* countArr = playerCounts.Get() ? &Resized(*playerCounts.Get(), n) : nullptr;
  fsm::ArrayValue* maxArr = maxPlayers.Get() ? &Resized(*maxPlayers.Get(), n) : nullptr;
  const auto keys = customPropertyKeys.Get();
  std::vector<fsm::ArrayValue*> propArr(keys.size(), nullptr);
  // A key with no array at its index keeps a null entry and is passed over in the loop below.
  for (std::size_t k = 0; k < keys.size(); ++k)
    if (fsm::Variable* v = customPropertiesValues.At(k)) propArr[k] = &Resized(*v, n);
  for (std::size_t i = 0; i < n; ++i) {
    const roomnet::RoomInfo& r = rooms[i];
    if (nameArr) Put(*nameArr, i, engine::Value(r.name));
    if (countArr) Put(*countArr, i, engine::Value(static_cast<std::int32_t>(r.playerCount)));
    if (maxArr) Put(*maxArr, i, engine::Value(static_cast<std::int32_t>(r.maxPlayers)));
    for (std::size_t k = 0; k < keys.size(); ++k) {
      if (!propArr[k]) continue;
      auto it = r.customProperties.find(keys[k]);
      if (it != r.customProperties.end()) Put(*propArr[k], i, roomnet::ToEngine(it->second));
    }
  }
}

void GetFriendsOnlineStatus::OnEnter() {
  const auto* friends = FriendsOr(*this, failureEvent);
  if (!friends) return;
  Fill(friendsOnlineStatus, *friends, [](const roomnet::FriendInfo& f, engine::Value& v) {
    v = f.isOnline;
    return true;
  });
  Fill(onlineFriends, *friends, [](const roomnet::FriendInfo& f, engine::Value& v) {
    v = f.userId;
    return f.isOnline;
  });
  Fill(offlineFriends, *friends, [](const roomnet::FriendInfo& f, engine::Value& v) {
    v = f.userId;
    return !f.isOnline;
  });
  Fire(successEvent);
  Finish();
}

void GetFriendsinRoomStatus::OnEnter() {
  const auto* friends = FriendsOr(*this, failureEvent);
  if (!friends) return;
  Fill(friendsInRoomStatus, *friends, [](const roomnet::FriendInfo& f, engine::Value& v) {
    v = f.isInRoom;
    return true;
  });
  Fill(inRoomFriends, *friends, [](const roomnet::FriendInfo& f, engine::Value& v) {
    v = f.userId;
    return f.isInRoom;
  });
  // Being in the lobby is inferred as online but not in a room, so an offline friend appears in
  // neither of the two lists.
  Fill(inLobbyFriends, *friends, [](const roomnet::FriendInfo& f, engine::Value& v) {
    v = f.userId;
    return f.isOnline && !f.isInRoom;
  });
  Fire(successEvent);
  Finish();
}

void DebugAction::OnEnter() {
  RoomConnection* c = ConnectionOf(*this);
  // Without a connection, default counts are logged instead of skipping the output.
  const roomnet::ServerCounts counts = c ? c->client().counts() : roomnet::ServerCounts{};
  DebugTool::Log("总数countOfPlayersOnMaster：" + std::to_string(counts.playersOnServer));
  DebugTool::Log("总数countOfPlayersInRooms：" + std::to_string(counts.playersInRooms));
}

}  // namespace ferrox::session
