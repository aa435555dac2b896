// Direct room access from the machines: rooms created with any options, the
// lobby's room list copied into arrays, presence split by online and in-room
// state, and the two diagnostics.
#include "client/session/new_behaviour_script.h"
#include "client/session/room_actions.h"
#include "session_fixture.h"

namespace ferrox::session::test {
namespace {

// Describes an array variable that starts empty, so whatever a test later finds in it was put
// there by the action.
nlohmann::json Array(const std::string& name, const char* element) {
  return {{"name", name}, {"type", "array"}, {"element", element}, {"value", nlohmann::json::array()}};
}

// Actions run in machines of their own, and the tests read the results from that machine's state
// and variables. Connected stops at the master server, in neither lobby nor room, so a test
// decides itself which of them to enter.
class RoomActionsTest : public SessionFixture {
 protected:
  void SetUp() override {
    globalEvents = {"GO"};
    StartServer();
  }
  Player& Connected(const std::string& user, const std::string& nick) {
    Player& p = AddPlayer(user, nick);
    EXPECT_TRUE(p.conn->Connect(Address()));
    EXPECT_TRUE(PumpUntil([&] { return p.client().clientState() == roomnet::ClientState::ConnectedToMaster; }));
    return p;
  }
  /// Runs `action` in a fresh ActMachine of `p`.
  fsm::Fsm& Run(Player& p, const nlohmann::json& action, const nlohmann::json& vars = nlohmann::json::array(),
                const std::vector<std::string>& outcomes = {}) {
    // The counter gives the objects distinct names, so one player can run several actions in the
    // same scene.
    engine::GameObject& o = p.eng.scene().CreateObject("Run" + std::to_string(++runs));
    fsm::Fsm& f = p.AddMachine(o, ActMachine("M", nlohmann::json::array({action}), outcomes, vars));
    Pump(1);  // the machine starts with its object's first frame
    f.machine().SendEvent("GO");
    return f;
  }
  // The tests read three kinds of state: "Act" while the action is still active, "Done" once it
  // has finished, and the outcome's name after one of its events.
  static std::string State(fsm::Fsm& f) { return f.machine().ActiveStateName(); }
  // A missing variable, one that is not an array and an unset array all give an empty list. An
  // empty result therefore does not prove that the array exists.
  static std::vector<fsm::VarValue> Items(fsm::Fsm& f, const std::string& name) {
    fsm::Variable* v = f.machine().Variables().Find(name);
    auto* a = v ? v->As<std::shared_ptr<fsm::ArrayValue>>() : nullptr;
    return a && *a ? (*a)->items : std::vector<fsm::VarValue>{};
  }
  int runs = 0;
};

TEST_F(RoomActionsTest, CreateRoomAdvancedAppliesTheOptionalOptionsOnlyWhenSet) {
  Player& a = Connected("u-a", "a");
  const nlohmann::json vars = {{{"name", "mode"}, {"type", "int"}, {"value", 3}},
                               {{"name", "label"}, {"type", "string"}, {"value", "west"}}};
  fsm::Fsm& f = Run(a,
                    {{"type", "CreateRoomAdvanced"},
                     {"roomName", "arena"},
                     {"maxNumberOfPLayers", 12},
                     {"isVisible", false},
                     {"playerTimeToLive", 4000},
                     {"emptyRoomTimeToLive", 1500},
                     {"cleanupCacheOnLeave", false},
                     {"publishUserId", true},
                     {"plugins", {"referee"}},
                     {"customPropertyKey", {"mode", "label", "orphan"}},
                     {"customPropertyValue", {{{"var", "mode"}}, {{"var", "label"}}}},
                     {"lobbyCustomProperties", {"mode"}}},
                    vars);
  // The action is done before the room exists: it hands over the request and does not wait for the
  // answer, so the test has to wait for the room itself.
  EXPECT_EQ(State(f), "Done") << "finishes at once";
  ASSERT_TRUE(PumpUntil([&] { return a.client().inRoom(); }));
  const roomnet::Room& r = *a.client().room();
  EXPECT_EQ(r.name, "arena");
  EXPECT_EQ(r.maxPlayers, 12);
  EXPECT_FALSE(r.isVisible);
  // The action says nothing about this option, so the room keeps it at true.
  EXPECT_TRUE(r.isOpen);
  EXPECT_EQ(r.playerTtlMs, 4000);
  EXPECT_EQ(r.emptyRoomTtlMs, 1500);
  EXPECT_FALSE(r.cleanupCacheOnLeave);
  EXPECT_TRUE(r.publishUserId);
  EXPECT_EQ(r.plugins, std::vector<std::string>{"referee"});
  // Keys and values are paired by position: "mode" gets 3, "label" gets "west", and "orphan", the
  // third key, has no third value.
  EXPECT_EQ(r.customProperties,
            (roomnet::Properties{{"mode", roomnet::Value(3)}, {"label", roomnet::Value(std::string("west"))}}))
      << "a key without a value is skipped";
  // Both properties are set on the room, but only the one named for the lobby is listed here.
  EXPECT_EQ(r.lobbyProperties, std::vector<std::string>{"mode"});
}

TEST_F(RoomActionsTest, CreateRoomAdvancedWithoutNameOrOptionsLeavesThemToTheServer) {
  Player& a = Connected("u-a", "a");
  Player& b = Connected("u-b", "b");
  Run(a, {{"type", "CreateRoomAdvanced"}});
  // An empty name is treated like a missing one. Both players therefore get a room of their own,
  // under different names, instead of meeting in one.
  Run(b, {{"type", "CreateRoomAdvanced"}, {"roomName", ""}, {"maxNumberOfPLayers", 300}});
  ASSERT_TRUE(PumpUntil([&] { return a.client().inRoom() && b.client().inRoom(); }));
  const roomnet::Room& r = *a.client().room();
  EXPECT_FALSE(r.name.empty());
  EXPECT_NE(r.name, b.client().room()->name);
  EXPECT_FALSE(r.publishUserId) << "the server's default";
  EXPECT_TRUE(r.plugins.empty());
  // 300 does not fit into 8 bits and wraps round to 300 - 256 = 44.
  EXPECT_EQ(b.client().room()->maxPlayers, 300 % 256) << "kept as the service's unsigned 8 bits";
}

TEST_F(RoomActionsTest, RoomListFillsSetArraysAndStaysActive) {
  Player& looker = Connected("u-l", "looker");
  const nlohmann::json vars = {Array("names", "string"), Array("counts", "int"), Array("max", "int"),
                               Array("modes", "int")};
  // Keys and target arrays are paired by position, and the null target shows that a key may go
  // without an array.
  const nlohmann::json action = {{"type", "GetRoomListProperties"},
                                 {"names", {{"var", "names"}}},
                                 {"playerCounts", {{"var", "counts"}}},
                                 {"maxPlayers", {{"var", "max"}}},
                                 {"customPropertyKeys", {"mode", "unlisted"}},
                                 {"customPropertiesValues", {{{"var", "modes"}}, nullptr}},
                                 {"notInLobbyEvent", "NOT IN LOBBY"}};
  // Outside the lobby only the event.
  fsm::Fsm& outside = Run(looker, action, vars, {"NOT IN LOBBY"});
  EXPECT_EQ(State(outside), "NOT IN LOBBY");

  ASSERT_TRUE(looker.client().JoinLobby());
  ASSERT_TRUE(PumpUntil([&] { return looker.client().inLobby(); }));
  // In the lobby with no rooms the action does not send the event. It stays active with empty
  // arrays, which sets an empty list apart from having no list.
  fsm::Fsm& empty = Run(looker, action, vars, {"NOT IN LOBBY"});
  Pump(2);
  EXPECT_EQ(State(empty), "Act") << "stays active";
  EXPECT_TRUE(Items(empty, "names").empty());

  Player& host = Connected("u-h", "host");
  Player& plain = Connected("u-p", "plain");
  roomnet::RoomOptions marked;
  marked.maxPlayers = 8;
  marked.customProperties = {{"mode", roomnet::Value(3)}};
  // The property is set on the room and also named for the lobby, because the looker reads it
  // without being in the room.
  marked.lobbyProperties = {"mode"};
  ASSERT_TRUE(host.client().CreateRoom("marked", marked));
  roomnet::RoomOptions bare;
  bare.maxPlayers = 5;
  ASSERT_TRUE(plain.client().CreateRoom("bare", bare));
  // The list reaches the looker some time after the rooms are made, so both must have arrived
  // before the next machine reads it.
  ASSERT_TRUE(PumpUntil([&] { return looker.client().roomList().size() == 2; }));

  fsm::Fsm& f = Run(looker, action, vars, {"NOT IN LOBBY"});
  Pump(2);
  EXPECT_EQ(State(f), "Act");
  const auto names = Items(f, "names");
  ASSERT_EQ(names.size(), 2u);
  const auto counts = Items(f, "counts"), max = Items(f, "max"), modes = Items(f, "modes");
  ASSERT_EQ(modes.size(), 2u);
  // The order of the rooms is not fixed, so they are told apart by name. The arrays run in
  // parallel: index i means the same room in each of them.
  for (std::size_t i = 0; i < 2; ++i) {
    const bool isMarked = std::get<std::string>(names[i]) == "marked";
    EXPECT_EQ(std::get<int>(counts[i]), 1);
    EXPECT_EQ(std::get<int>(max[i]), isMarked ? 8 : 5);
    EXPECT_EQ(std::get<int>(modes[i]), isMarked ? 3 : 0) << "a room without the key keeps the default";
  }
}

TEST_F(RoomActionsTest, PresenceIsSplitByOnlineAndInRoom) {
  Player& me = Connected("u-me", "me");
  Player& inRoom = Connected("u-in", "in");
  ASSERT_TRUE(inRoom.client().JoinOrCreateRoom("somewhere", {}));
  ASSERT_TRUE(PumpUntil([&] { return inRoom.client().inRoom(); }));
  const nlohmann::json vars = {Array("online", "bool"), Array("onIds", "string"), Array("offIds", "string"),
                               Array("inRoom", "bool"), Array("inIds", "string"), Array("lobbyIds", "string")};
  const nlohmann::json online = {{"type", "GetFriendsOnlineStatus"},
                                 {"friendsOnlineStatus", {{"var", "online"}}},
                                 {"onlineFriends", {{"var", "onIds"}}},
                                 {"offlineFriends", {{"var", "offIds"}}},
                                 {"successEvent", "OK"},
                                 {"failureEvent", "NONE"}};
  const nlohmann::json rooms = {{"type", "GetFriendsinRoomStatus"},
                                {"friendsInRoomStatus", {{"var", "inRoom"}}},
                                {"inRoomFriends", {{"var", "inIds"}}},
                                {"inLobbyFriends", {{"var", "lobbyIds"}}},
                                {"successEvent", "OK"},
                                {"failureEvent", "NONE"}};
  // Without a list there is nothing to split, and the action answers with its failure event
  // instead of reporting everybody as offline.
  EXPECT_EQ(State(Run(me, online, vars, {"OK", "NONE"})), "NONE") << "no presence list yet";
  EXPECT_EQ(State(Run(me, rooms, vars, {"OK", "NONE"})), "NONE");

  // One of the three ids belongs to a connected player. The status arrays follow the order asked
  // for, so the middle entry is the true one.
  ASSERT_TRUE(me.client().FindFriends({"u-gone", "u-in", "u-never"}));
  ASSERT_TRUE(PumpUntil([&] { return me.client().friendList().has_value(); }));
  fsm::Fsm& a = Run(me, online, vars, {"OK", "NONE"});
  fsm::Fsm& b = Run(me, rooms, vars, {"OK", "NONE"});
  EXPECT_EQ(State(a), "OK");
  EXPECT_EQ(State(b), "OK");
  using V = std::vector<fsm::VarValue>;
  EXPECT_EQ(Items(a, "online"), (V{false, true, false}));
  EXPECT_EQ(Items(a, "onIds"), (V{std::string("u-in")}));
  EXPECT_EQ(Items(a, "offIds"), (V{std::string("u-gone"), std::string("u-never")}));
  EXPECT_EQ(Items(b, "inRoom"), (V{false, true, false}));
  EXPECT_EQ(Items(b, "inIds"), (V{std::string("u-in")}));
  // The two who are offline are in no room either, but that does not put them in the lobby list.
  EXPECT_TRUE(Items(b, "lobbyIds").empty());
}

TEST_F(RoomActionsTest, DiagnosticsWriteTheirTexts) {
  Player& a = Connected("u-a", "alice");
  Player& b = Connected("u-b", "bob");
  engine::GameObject& label = a.eng.scene().CreateObject("Label");
  auto& text = label.AddComponent<engine::Text>();
  engine::GameObject& o = a.eng.scene().CreateObject("Readout");
  o.AddComponent<NewBehaviourScript>().debugText = engine::ComponentHandle<engine::Text>(&text);
  Pump(2);
  // The frames have run, so the script had its chance to write; outside a room it leaves the text
  // empty.
  EXPECT_EQ(text.text(), "") << "nothing outside a room";

  ASSERT_TRUE(a.client().JoinOrCreateRoom("hall", {}));
  ASSERT_TRUE(PumpUntil([&] { return a.client().inRoom(); }));
  ASSERT_TRUE(b.client().JoinRoom("hall"));
  ASSERT_TRUE(PumpUntil([&] { return a.client().room()->players.size() == 2; }));
  Pump(2);
  // The room total is taken from the same client, so the test does not depend on how many rooms it
  // has been told of. The player count is 2, and a semicolon follows each nick, the last one too.
  EXPECT_EQ(text.text(), "服务器房间总数：" + std::to_string(a.client().roomList().size()) +
                             "\n当前所在房间：hall\n当前所在房间玩家：2\nalice;bob;");

  const int before = DebugFileCount("Log--->总数");
  fsm::Fsm& f = Run(a, {{"type", "DebugAction"}});
  EXPECT_EQ(State(f), "Act") << "does not finish";
  // One run writes two lines with this prefix, one for each count checked below, and comparing
  // with the number before leaves out earlier lines.
  EXPECT_EQ(DebugFileCount("Log--->总数"), before + 2);
  const auto& counts = a.client().counts();  // as the action read them: no frame since
  // At least one line is asked for, not exactly one, since the log may already hold the same text.
  EXPECT_GE(DebugFileCount("Log--->总数countOfPlayersOnMaster：" + std::to_string(counts.playersOnServer)), 1);
  EXPECT_GE(DebugFileCount("Log--->总数countOfPlayersInRooms：" + std::to_string(counts.playersInRooms)), 1);
}

}  // namespace
}  // namespace ferrox::session::test
