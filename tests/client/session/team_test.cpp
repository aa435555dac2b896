// Teams and matchmaking between players in one process: a leader creates a
// team room, a member joins it through the invitation, both go into a match
// room through matchmaking (the member by polling the leader's presence),
// and another team finds that room by FillRoom. Each player's profile, team
// store, viewed notice and timer service are swapped in for its turn.
#include <optional>

#include "client/account/player_info_proxy.h"
#include "room/room.pb.h"
#include "client/core/event_dispatch.h"
#include "client/core/game_event_enum.h"
#include "client/core/time_manager.h"
#include "client/session/room_callback_component.h"
#include "client/session/team_actions.h"
#include "client/session/team_proxy.h"
#include "client/social/friend_list_proxy.h"
#include "engine/data/component_registry.h"
#include "engine/data/scene_loader.h"
#include "session_fixture.h"

namespace ferrox::session::test {
namespace {

using account::PlayerInfoProxy;

/// What the game keeps process-wide for one player.
struct Stores {
  // These three are inputs set by the test. Save does not copy them back, so a change made to them
  // in the singletons is gone at the next Load.
  std::uint32_t uid = 0;
  std::string nick, session;
  ProtocolVo::FRXFriendGameType gameType = ProtocolVo::Friend_Mail_None;
  bool isPreJoin = false;
  std::vector<std::string> friendTeamList;
  std::string leaderID, randmoRoomName;
  std::optional<social::Notice> currentMail;
  // Which TimeManager the singleton slot points to; without swapping it, a player's timers would
  // be started on the manager of another player's scene.
  engine::ComponentHandle<TimeManager> timeManager;

  // Overwrites every field it covers, also with empty values, so nothing of the player who had the
  // previous turn shows through.
  void Load() const {
    auto& p = PlayerInfoProxy::instance();
    p.uid = uid;
    p.nick = nick;
    p.szSession = session;
    p.gameType = gameType;
    p.isPreJoinGameRoomState = isPreJoin;
    auto& t = TeamProxy::instance();
    t.friendTeamList = friendTeamList;
    t.leaderID = leaderID;
    t.randmoRoomName = randmoRoomName;
    social::MailProxy::instance().currentMail = currentMail;
    BehaviourSingleton<TimeManager>::instanc = timeManager;
  }
  // Must run before another player's Load, or what this player's turn changed is lost. It copies
  // and does not clear: the singletons keep this player's values until the next Load.
  void Save() {
    const auto& p = PlayerInfoProxy::instance();
    gameType = p.gameType;
    isPreJoin = p.isPreJoinGameRoomState;
    const auto& t = TeamProxy::instance();
    friendTeamList = t.friendTeamList;
    leaderID = t.leaderID;
    randmoRoomName = t.randmoRoomName;
    currentMail = social::MailProxy::instance().currentMail;
    timeManager = BehaviourSingleton<TimeManager>::instanc;
  }
};

// Runs several players over stores that exist once per process. Pump swaps a player's Stores in
// and out through onEnter and onLeave; code that touches a player outside Pump has to do the same
// by hand, as Run does. Both hooks refer to elements of `stores`, which is safe at the end because
// TearDown destroys the players while `stores` still exists.
class TeamTest : public SessionFixture {
 protected:
  void SetUp() override {
    // Has to be set before the first AddTeamPlayer, since a Player hands the list to its runtime
    // in its constructor.
    globalEvents = {"GO"};
    saved = {PlayerInfoProxy::instance().uid, PlayerInfoProxy::instance().nick};
    savedSession = PlayerInfoProxy::instance().szSession;
    StartServer();
  }
  void TearDown() override {
    // The players go first, while the stores are still in place for whatever their scenes and
    // machines do on the way out.
    SessionFixture::TearDown();
    // Blanks the stores for the next test. This also zeroes the uid and empties the nick and
    // session, so the saved values can only be put back after it.
    Stores{}.Load();
    TeamProxy::instance().Reset();
    PlayerInfoProxy::instance().uid = saved.first;
    PlayerInfoProxy::instance().nick = saved.second;
    PlayerInfoProxy::instance().szSession = savedSession;
  }

  /// A player with account id `uid`; its scene has the bridge, a
  /// RoomCallbackComponent for `mode` and a TimeManager.
  Player& AddTeamPlayer(std::uint32_t uid, const std::string& nick, TeamRoomType mode) {
    // Held by pointer because the hooks below keep a reference to the element, which must stay
    // valid when the vector grows with the next player.
    stores.push_back(std::make_unique<Stores>());
    Stores& st = *stores.back();
    st.uid = uid;
    st.nick = nick;
    // The connection starts without a user id; the connect action supplies it from the profile,
    // which is how uid 101 becomes user "101" on the server.
    Player& p = AddPlayer("", nick);
    p.conn->SetServerAddress(Address());
    // The scene is built with this player's stores in place, and the Save further down then picks
    // up the TimeManager slot as it stands after the component was added.
    st.Load();
    p.MakeBridge(Listener("Bridge", {}), false);
    p.bridge->debug = false;
    engine::GameObject& o = p.eng.scene().CreateObject("Team");
    o.AddComponent<RoomCallbackComponent>().roomType = mode;
    engine::GameObject& tm = p.eng.scene().CreateObject("TimeManager");
    tm.AddComponent<TimeManager>();
    st.Save();
    p.onEnter = [&st] { st.Load(); };
    p.onLeave = [&st] { st.Save(); };
    return p;
  }
  // Finds the stores by position: players[i] belongs to stores[i]. That holds as long as players
  // are added through AddTeamPlayer, which appends to both lists; a bare AddPlayer would shift the
  // pairing.
  Stores& StoresOf(const Player& p) {
    for (std::size_t i = 0; i < players.size(); ++i)
      if (players[i].get() == &p) return *stores[i];
    throw std::logic_error("no such player");
  }

  /// Adds the machine to a fresh object of `p` and sends it GO.
  fsm::Fsm& Run(Player& p, const nlohmann::json& machine) {
    // The running number gives each machine an object of its own, so the same definition can be
    // run repeatedly in one scene.
    engine::GameObject& o = p.eng.scene().CreateObject("Run" + std::to_string(++runs));
    fsm::Fsm& f = p.AddMachine(o, machine);
    Pump(1);  // the machine starts with its object's first frame
    Stores& st = StoresOf(p);
    // GO is sent outside Pump, so the swap is done by hand. Otherwise the action would read and
    // write the stores of the last player pumped.
    st.Load();
    f.machine().SendEvent("GO");
    st.Save();
    return f;
  }
  static std::string StateOf(fsm::Fsm& f) { return std::string(f.machine().ActiveStateName()); }

  // Starts every connection before waiting for any. The starting frames pump all players, so early
  // ones may already be connected when the wait begins.
  void ConnectAll() {
    for (auto& p : players) Run(*p, ActMachine("Connect", {{{"type", "TeamConnectServerAction"}}}));
    ASSERT_TRUE(PumpUntil([&] {
      for (auto& p : players)
        if (p->client().clientState() != roomnet::ClientState::ConnectedToMaster) return false;
      return true;
    }));
  }
  // Leaves through the client directly, without a machine, and waits for the master connection
  // because a new join is refused until the room is really left.
  void LeaveRoom(Player& p) {
    ASSERT_TRUE(p.client().LeaveRoom());
    ASSERT_TRUE(PumpUntil([&] { return p.client().clientState() == roomnet::ClientState::ConnectedToMaster; }));
  }
  /// The leader creates its team room and the member joins it from the invitation.
  void FormTeam(Player& leader, Player& member) {
    // The create action finishes only with its room made, so reaching Done means the room name in
    // the leader's store can be used for the invitation.
    fsm::Fsm& create = Run(leader, ActMachine("Create", {{{"type", "FriendCreateTeamAction"}}}));
    ASSERT_TRUE(PumpUntil([&] { return StateOf(create) == "Done"; }));
    social::Notice invitation;
    // An invitation is a notice whose message is the name of the room to join.
    invitation.set_message(StoresOf(leader).randmoRoomName);
    StoresOf(member).currentMail = invitation;
    Run(member, ActMachine("Accept", {{{"type", "JoinInvateTeamAction"}}}));
    // Waits for both sides, since the leader hears of the arrival separately from the member's own
    // join. The leader's list must be empty beforehand: the wait is for a size of exactly 1.
    ASSERT_TRUE(PumpUntil([&] { return member.client().inRoom() && StoresOf(leader).friendTeamList.size() == 1; }));
  }
  // Builds the matchmaking machine for role "LEADER" or "MEMBER". The mode's name later appears as
  // the match room's property key, and a second team finds the room by it.
  static nlohmann::json Match(const char* role, const char* mode = "sidouzhanchang_siren") {
    return ActMachine(std::string("Match") + role,
                      {{{"type", "FriendTeamMatchAction"}, {"RoleType", role}, {"teamRomeType", mode}}});
  }

  // In the same order as `players`; see StoresOf.
  std::vector<std::unique_ptr<Stores>> stores;
  // The uid and nick the process had before the test, restored in TearDown.
  std::pair<std::uint32_t, std::string> saved;
  std::string savedSession;
  int runs = 0;
};

TEST(TeamNames, AreThePropertyKeysCharacterForCharacter) {
  const std::vector<std::pair<TeamRoomType, const char*>> table = {
      {TeamRoomType::none, "none"},
      {TeamRoomType::myroom, "myroom"},
      {TeamRoomType::room, "room"},
      {TeamRoomType::sidouzhanchang_siren, "sidouzhanchang_siren"},
      {TeamRoomType::zhandigongfangzhan_siren, "zhandigongfangzhan_siren"},
      {TeamRoomType::zhandidajuezhan_siren, "zhandidajuezhan_siren"},
      {TeamRoomType::sidouzhanchang_ziyou, "sidouzhanchang_ziyou"},
      {TeamRoomType::zhandigongfangzhan_ziyou, "zhandigongfangzhan_ziyou"},
      {TeamRoomType::zhandidajuezhan_ziyou, "zhandidajuezhan_ziyou"}};
  for (const auto& [type, name] : table) {
    EXPECT_EQ(TeamRoomTypeName(type), name);
    // The suffix is what separates the two kinds of room: "room" gives the team room key
    // "room_team", while the bare name marks a match room of that mode.
    EXPECT_EQ(TeamRoomKey(type), std::string(name) + "_team");
  }
  EXPECT_TRUE(IsTeamRoom({{"room_team", roomnet::Value(true)}}));
  // One team key is enough; other properties beside it do not matter.
  EXPECT_TRUE(IsTeamRoom({{"zhandidajuezhan_ziyou_team", roomnet::Value(true)}, {"x", roomnet::Value(1)}}));
  EXPECT_FALSE(IsTeamRoom({{"none_team", roomnet::Value(true)}}));  // value 0 marks no kind
  EXPECT_FALSE(IsTeamRoom({{"sidouzhanchang_siren", roomnet::Value(true)}}));
  EXPECT_FALSE(IsTeamRoom({}));
  EXPECT_EQ(MatchRoomName(101), "FriendTeam101");
  // Only the start is fixed: the owner's id and an underscore. Searching backwards from position 0
  // can match nowhere but at the start.
  EXPECT_EQ(TeamRoomName(101).rfind("101_", 0), 0u);
}

// Scenes name the match room's mode by its TeamRoomType name (or number).
TEST(TeamScene, RoomCallbackComponentTakesItsModeFromSceneData) {
  engine::data::ComponentRegistry registry;
  RegisterSessionComponents(registry);
  engine::Engine eng{TestEngineSettings()};
  // Builds a one-object scene description around the given value, so that good and bad values go
  // through the same loading path.
  const auto build = [&](const nlohmann::json& roomType) {
    auto scope = eng.scene().DeferLifecycle();
    return engine::data::BuildScene(
        eng.scene(),
        {{"objects",
          {{{"name", "Team"},
            {"components", {{{"type", "RoomCallbackComponent"}, {"fields", {{"roomType", roomType}}}}}}}}}},
        "t", registry);
  };
  // Numbers follow the order of the names table, counting none as 0: 6 is sidouzhanchang_ziyou and
  // 8 is the last mode.
  for (const auto& [given, want] : std::vector<std::pair<nlohmann::json, TeamRoomType>>{
           {"zhandidajuezhan_siren", TeamRoomType::zhandidajuezhan_siren}, {6, TeamRoomType::sidouzhanchang_ziyou}}) {
    auto r = build(given);
    // The message is evaluated only on failure, so errors[0] is not touched when the list is
    // empty.
    ASSERT_TRUE(r.ok()) << r.errors[0];
    EXPECT_EQ(r.roots.back()->GetComponent<RoomCallbackComponent>()->roomType, want) << given;
  }
  // An unknown name, the first number past the last mode, and a value of the wrong type: true must
  // not pass as the number 1.
  for (const nlohmann::json& bad : {nlohmann::json("siren"), nlohmann::json(9), nlohmann::json(true)})
    EXPECT_FALSE(build(bad).ok()) << bad;
}

// The whole way: team room, invitation, matchmaking, presence polling, FillRoom.
TEST_F(TeamTest, LeaderAndMemberGoFromTheTeamRoomIntoOneMatchRoomAndAnotherTeamFillsIt) {
  Player& leader = AddTeamPlayer(101, "lead", TeamRoomType::sidouzhanchang_siren);
  Player& member = AddTeamPlayer(102, "mem", TeamRoomType::sidouzhanchang_siren);
  Player& other = AddTeamPlayer(201, "other", TeamRoomType::sidouzhanchang_siren);
  ConnectAll();
  EXPECT_EQ(leader.client().userId(), "101");
  EXPECT_EQ(leader.client().nickname(), "lead");

  int created = 0;
  const EventHandler onCreated(this, 1, [&](const engine::ParamArr&) { ++created; });
  EventDispatch::instance().AddEvent("OnCreateRoomSuccess", onCreated);
  FormTeam(leader, member);
  // The bus is process-wide and the handler refers to a local counter, so it has to be removed
  // before the test ends. A failed assertion inside FormTeam returns only from FormTeam, so this
  // line is still reached.
  EventDispatch::instance().RemoveEvent("OnCreateRoomSuccess", onCreated);
  EXPECT_EQ(created, 1) << "the member's join created nothing";

  // The team room: one custom property, listed in the lobby; the member's leader is its master.
  const roomnet::Room& team = *leader.client().room();
  EXPECT_EQ(team.name, StoresOf(leader).randmoRoomName);
  EXPECT_EQ(team.name.rfind("101_", 0), 0u);
  EXPECT_EQ(team.customProperties, (roomnet::Properties{{"myroom_team", roomnet::Value(true)}}));
  EXPECT_EQ(team.lobbyProperties, std::vector<std::string>{"myroom_team"});
  EXPECT_EQ(team.maxPlayers, TeamProxy::FriendTeamLimit);
  EXPECT_TRUE(team.publishUserId);
  EXPECT_EQ(member.client().room()->name, team.name);
  // An absolute count works here because the line includes the name of this very room; the more
  // general messages below are compared before and after instead.
  EXPECT_EQ(DebugFileCount("Log--->加入匹配队伍房间：" + team.name), 1);
  // The master lists the others and not itself. The member learns who leads but keeps no list, as
  // the next lines check.
  EXPECT_EQ(StoresOf(leader).friendTeamList, std::vector<std::string>{"102"});
  EXPECT_EQ(StoresOf(leader).leaderID, "101");
  EXPECT_EQ(StoresOf(member).leaderID, "101");
  EXPECT_TRUE(StoresOf(member).friendTeamList.empty());

  // Both leave the team room; the list survives for the matchmaking.
  LeaveRoom(leader);
  LeaveRoom(member);
  EXPECT_EQ(StoresOf(leader).friendTeamList, std::vector<std::string>{"102"});

  // The member starts first on purpose, so that its polling is seen while there is no match room
  // to follow into.
  Run(member, Match("MEMBER"));
  // 150 frames of 10 ms are 1.5 s, still short of the 2 s delay; the 100 that follow bring it to
  // 2.5 s.
  Pump(150);  // the member waits 2 s before it asks
  EXPECT_FALSE(member.client().friendList().has_value());
  Pump(100);  // now it polls the leader's presence, who is in no room yet
  ASSERT_TRUE(member.client().friendList().has_value());
  EXPECT_TRUE((*member.client().friendList())[0].isOnline);
  EXPECT_FALSE(member.client().inRoom());

  // The log file can hold lines from earlier tests, so the count is taken before the step and
  // compared afterwards.
  const int failedBefore = DebugFileCount("Log--->加入队伍失败:");
  Run(leader, Match("LEADER"));
  // The leader first looks for an open match room of its mode. There is none, which logs one
  // NoMatchFound failure, and it then creates its own room. The member gets there when a later
  // presence poll shows the leader in that room, hence the longer limit of 600 frames, or 6 s.
  ASSERT_TRUE(PumpUntil([&] { return leader.client().inRoom() && member.client().inRoom(); }, 600));
  const roomnet::Room& match = *leader.client().room();
  EXPECT_EQ(match.name, "FriendTeam101");
  EXPECT_EQ(member.client().room()->name, "FriendTeam101");
  EXPECT_EQ(DebugFileCount("Log--->加入队伍失败:" + std::to_string(int(roomnet::ErrorCode::NoMatchFound))),
            failedBefore + 1);
  // The key has no "_team" suffix, so IsTeamRoom is false for this room and entering it leaves the
  // team lists alone.
  EXPECT_EQ(match.customProperties, (roomnet::Properties{{"sidouzhanchang_siren", roomnet::Value(true)}}));
  EXPECT_EQ(match.lobbyProperties, std::vector<std::string>{"sidouzhanchang_siren"});
  EXPECT_EQ(match.maxPlayers, TeamProxy::TeamMaxList);
  EXPECT_EQ(match.playerTtlMs, 0);
  EXPECT_TRUE(match.publishUserId);
  EXPECT_TRUE(leader.client().isMasterClient());
  // A match room is no team room: both keep their team.
  EXPECT_EQ(StoresOf(leader).friendTeamList, std::vector<std::string>{"102"});
  EXPECT_EQ(StoresOf(member).leaderID, "101");

  // Another leader with members matching the same mode joins by FillRoom.
  StoresOf(other).friendTeamList = {"202"};
  Run(other, Match("LEADER"));
  ASSERT_TRUE(PumpUntil([&] { return other.client().inRoom(); }));
  EXPECT_EQ(other.client().room()->name, "FriendTeam101");
  EXPECT_EQ(leader.client().room()->players.size(), 3u);
}

// A team room is left before matchmaking (joins are refused while in a
// room); outside a room the action does nothing and no event comes.
TEST_F(TeamTest, LeaveRoomActionLeavesTheTeamRoomSoTheLeaderCanMatch) {
  Player& leader = AddTeamPlayer(101, "lead", TeamRoomType::sidouzhanchang_siren);
  Player& member = AddTeamPlayer(102, "mem", TeamRoomType::sidouzhanchang_siren);
  ConnectAll();
  FormTeam(leader, member);
  // Written out instead of using ActMachine because the state must be left by the room event and
  // not by FINISHED. Staying in "Leave" then shows that no event came.
  const nlohmann::json leave{{"name", "Leave"},
                             {"start", "Idle"},
                             {"states",
                              {{{"name", "Idle"}, {"transitions", {{"GO", "Leave"}}}},
                               {{"name", "Leave"},
                                {"actions", {{{"type", "LeaveRoomAction"}}}},
                                {"transitions", {{"NET / LEFT ROOM", "Left"}}}},
                               {{"name", "Left"}}}}};
  fsm::Fsm& first = Run(leader, leave);
  ASSERT_TRUE(PumpUntil([&] { return StateOf(first) == "Left"; }));
  EXPECT_EQ(leader.client().clientState(), roomnet::ClientState::ConnectedToMaster);
  EXPECT_EQ(StoresOf(leader).friendTeamList, std::vector<std::string>{"102"}) << "the team outlives the room";

  fsm::Fsm& again = Run(leader, leave);
  // 20 frames, or 0.2 s, in which a wrongly sent event would have moved the machine.
  Pump(20);
  EXPECT_EQ(StateOf(again), "Leave");
  EXPECT_EQ(leader.client().clientState(), roomnet::ClientState::ConnectedToMaster);

  // Matching works here because the list still holds "102" and the client is back on the master;
  // with no open room of the mode, the leader makes its own.
  Run(leader, Match("LEADER"));
  ASSERT_TRUE(PumpUntil([&] { return leader.client().inRoom(); }));
  EXPECT_EQ(leader.client().room()->name, "FriendTeam101");
}

TEST_F(TeamTest, ALeaderWithoutMembersDoesNothingAndAFailedJoinWithoutMembersOnlyLogs) {
  Player& leader = AddTeamPlayer(101, "lead", TeamRoomType::sidouzhanchang_siren);
  ConnectAll();
  const int failed = DebugFileCount("Log--->加入队伍失败:");
  Run(leader, Match("LEADER"));
  Pump(30);
  EXPECT_EQ(leader.client().clientState(), roomnet::ClientState::ConnectedToMaster);
  // An unchanged count shows that no join was even tried, in contrast to the free join below,
  // which tries and fails once.
  EXPECT_EQ(DebugFileCount("Log--->加入队伍失败:"), failed);

  // A free join with no open team room fails; no match room follows.
  Run(leader, ActMachine("Free", {{{"type", "FreedomJoinTeamAction"}}}));
  Pump(30);
  EXPECT_EQ(DebugFileCount("Log--->加入队伍失败:"), failed + 1);
  EXPECT_FALSE(leader.client().inRoom());
  // Asked of the server, so a room created by a client that did not get into it would be noticed
  // too.
  EXPECT_EQ(server->roomCount(), 0u);
}

TEST_F(TeamTest, FreeJoinFindsAnOpenTeamRoomOfItsKind) {
  Player& a = AddTeamPlayer(101, "a", TeamRoomType::none);
  Player& b = AddTeamPlayer(102, "b", TeamRoomType::none);
  ConnectAll();
  // The kind is given explicitly: without roomType the action makes a "myroom_team" room, as in
  // FormTeam.
  fsm::Fsm& create = Run(a, ActMachine("Create", {{{"type", "FriendCreateTeamAction"}, {"roomType", "room"}}}));
  ASSERT_TRUE(PumpUntil([&] { return StateOf(create) == "Done"; }));
  Run(b, ActMachine("Free", {{{"type", "FreedomJoinTeamAction"}}}));
  ASSERT_TRUE(PumpUntil([&] { return b.client().inRoom(); }));
  EXPECT_EQ(b.client().room()->name, a.client().room()->name);
  EXPECT_EQ(StoresOf(b).leaderID, "101");
  EXPECT_EQ(StoresOf(a).friendTeamList, std::vector<std::string>{"102"});
}

TEST_F(TeamTest, ANewMasterListsOnlyLaterArrivalsAndLeaversGo) {
  Player& lead = AddTeamPlayer(101, "lead", TeamRoomType::none);
  Player& next = AddTeamPlayer(102, "next", TeamRoomType::none);
  Player& late = AddTeamPlayer(103, "late", TeamRoomType::none);
  ConnectAll();
  FormTeam(lead, next);
  LeaveRoom(lead);
  ASSERT_TRUE(PumpUntil([&] { return next.client().isMasterClient(); }));
  // Becoming master does not fill the list with players already present; it grows only as others
  // arrive.
  EXPECT_TRUE(StoresOf(next).friendTeamList.empty());
  EXPECT_EQ(StoresOf(lead).friendTeamList, std::vector<std::string>{"102"}) << "kept after leaving";

  ASSERT_TRUE(late.client().JoinRoom(next.client().room()->name));
  ASSERT_TRUE(PumpUntil([&] { return StoresOf(next).friendTeamList.size() == 1; }));
  EXPECT_EQ(StoresOf(next).friendTeamList, std::vector<std::string>{"103"});
  EXPECT_EQ(StoresOf(late).leaderID, "102");

  // No duplicate check on arrival: the same id twice is listed twice, and a leaver removes one.
  auto* cb = next.eng.scene().Find("Team")->GetComponent<RoomCallbackComponent>();
  // A copy, so it stays usable whatever happens to the client's own player object afterwards.
  const roomnet::RoomPlayer again = *late.client().localPlayer();
  // The callback is called directly, outside Pump, so this player's stores are loaded first. The
  // expectation reads the singleton because the result is not saved until after it.
  StoresOf(next).Load();
  cb->OnPlayerEntered(again);
  EXPECT_EQ(TeamProxy::instance().friendTeamList, (std::vector<std::string>{"103", "103"}));
  StoresOf(next).Save();
  LeaveRoom(late);
  // LeaveRoom waits only for the one who leaves; these frames let the news reach the remaining
  // master, whose list goes from two entries of "103" to one.
  Pump(5);
  EXPECT_EQ(StoresOf(next).friendTeamList, std::vector<std::string>{"103"});
}

// Leaving the member's state ends its following: before the timer fires the
// timer goes, later the presence subscription.
TEST_F(TeamTest, AMemberLeavingItsStateStopsFollowing) {
  Player& member = AddTeamPlayer(102, "mem", TeamRoomType::none);
  ConnectAll();
  // Set by hand: player 101 does not take part, and an answer to the presence request is all the
  // test needs.
  StoresOf(member).leaderID = "101";
  const auto follow = [&](const char* name) -> fsm::Fsm& {
    return Run(member, ActMachine(name, {{{"type", "FriendTeamMatchAction"}, {"RoleType", "MEMBER"}}}, {"STOP"}));
  };
  fsm::Fsm& early = follow("Early");
  Pump(50);
  // Sent without a swap, which works because there is only one player: after Pump the singletons
  // still hold its stores, its TimeManager included.
  early.machine().SendEvent("STOP");
  // Stopped at 0.5 s and pumped for 3 s more, well past the 2 s at which the request would have
  // gone out.
  Pump(300);
  EXPECT_FALSE(member.client().friendList().has_value()) << "the timer went with the state";
  EXPECT_EQ(EventDispatch::instance().HandlerCount("OnFriendListResponse"), 0u);

  fsm::Fsm& late = follow("Late");
  Pump(250);
  ASSERT_TRUE(member.client().friendList().has_value());
  EXPECT_EQ(EventDispatch::instance().HandlerCount("OnFriendListResponse"), 1u);
  late.machine().SendEvent("STOP");
  // Checked without pumping a frame: the subscription ends while the state is being left, not at
  // some later update.
  EXPECT_EQ(EventDispatch::instance().HandlerCount("OnFriendListResponse"), 0u);
}

TEST_F(TeamTest, TestUserIdReplacesTheAccountIdOnEveryConnection) {
  Player& p = AddTeamPlayer(101, "lead", TeamRoomType::none);
  // The second round shows that the replacement is applied again on a reconnect and does not fall
  // back to uid 101.
  for (int round = 0; round < 2; ++round) {
    Run(p, ActMachine("Connect", {{{"type", "TeamConnectServerAction"}, {"testuserid", "tester-7"}}}));
    ASSERT_TRUE(PumpUntil([&] { return p.client().clientState() == roomnet::ClientState::ConnectedToMaster; }));
    EXPECT_EQ(p.client().userId(), "tester-7");
    p.client().Disconnect();
    // The disconnect has to complete before the next round connects, or the wait there could be
    // met by the old connection.
    ASSERT_TRUE(PumpUntil([&] { return p.client().clientState() == roomnet::ClientState::Disconnected; }));
  }
}

/// Admits only the hello of user "101" showing its session token, and keeps what it saw.
struct SessionCheck : roomserver::Authenticator {
  std::vector<std::string> seen;
  // No value admits the client; a string refuses it and gives the reason. The hello is recorded
  // before the decision, so refused ones are in `seen` as well, as "user type token".
  std::optional<std::string> Check(const roomproto::Hello& h) override {
    seen.push_back(h.user_id() + " " + h.auth().auth_type() + " " + h.auth().token());
    if (h.user_id() == "101" && h.auth().auth_type() == roomnet::kSessionAuthType && h.auth().token() == "tok-101")
      return std::nullopt;
    return "not vouched for";
  }
};

TEST_F(TeamTest, TheConnectShowsTheSessionOfTheSignInAndATestUserIdIsRefused) {
  auto owned = std::make_unique<SessionCheck>();
  // Taken before ownership moves to the server. It is valid while that server lives, which is
  // until TearDown.
  SessionCheck& check = *owned;
  // Replaces the server from SetUp. It must come before AddTeamPlayer, which stores the address,
  // because the new server has a port of its own.
  StartServer(std::move(owned));
  Player& p = AddTeamPlayer(101, "lead", TeamRoomType::none);
  // Run loads the stores before sending GO, so the connect action finds this token in the profile.
  StoresOf(p).session = "tok-101";
  Run(p, ActMachine("Connect", {{{"type", "TeamConnectServerAction"}}}));
  ASSERT_TRUE(PumpUntil([&] { return p.client().clientState() == roomnet::ClientState::ConnectedToMaster; }));
  EXPECT_EQ(p.client().userId(), "101");
  p.client().Disconnect();
  ASSERT_TRUE(PumpUntil([&] { return p.client().clientState() == roomnet::ClientState::Disconnected; }));
  // A test user id still carries the player's own session, which does not vouch for it.
  Run(p, ActMachine("Connect", {{{"type", "TeamConnectServerAction"}, {"testuserid", "tester-7"}}}));
  ASSERT_TRUE(PumpUntil([&] { return p.client().clientState() == roomnet::ClientState::Disconnected; }));
  // The client was disconnected before the second attempt too, so its state alone proves little.
  // The second entry shows that the hello arrived and was judged, and the exact list that it was
  // not repeated.
  EXPECT_EQ(check.seen, (std::vector<std::string>{"101 session tok-101", "tester-7 session tok-101"}));
}

TEST_F(TeamTest, RoomPlayersComeAndGoOnTheEventBusWithThePlayer) {
  Player& a = AddTeamPlayer(101, "a", TeamRoomType::none);
  Player& b = AddTeamPlayer(102, "b", TeamRoomType::none);
  ConnectAll();
  std::vector<std::string> seen;
  const EventHandler on(this, 1, [&](const engine::ParamArr& args) {
    // Expects one argument holding a shared RoomPlayer; anything else is recorded as "?" and so
    // fails the final comparison.
    auto p = args.size() == 1 ? args[0].AsShared<const roomnet::RoomPlayer>() : nullptr;
    seen.push_back("in " + (p ? p->nickname : "?"));
  });
  const EventHandler off(this, 2, [&](const engine::ParamArr& args) {
    auto p = args.size() == 1 ? args[0].AsShared<const roomnet::RoomPlayer>() : nullptr;
    seen.push_back("out " + (p ? p->nickname : "?"));
  });
  EventDispatch::instance().AddEvent("OnRoomPlayerConnected", on);
  EventDispatch::instance().AddEvent("OnRoomPlayerDisconnected", off);
  FormTeam(a, b);
  LeaveRoom(b);
  Pump(5);
  EventDispatch::instance().RemoveEvent("OnRoomPlayerConnected", on);
  EventDispatch::instance().RemoveEvent("OnRoomPlayerDisconnected", off);
  // Both clients report to the same bus, so the exact list also shows that the joining player
  // announces neither itself nor those already in the room.
  EXPECT_EQ(seen, (std::vector<std::string>{"in b", "out b"}));
}

TEST_F(TeamTest, InvitationFlagsGameTypeAndItsResetOnSceneLoad) {
  Player& p = AddTeamPlayer(101, "a", TeamRoomType::none);
  // No viewed notice, or one without a room name: nothing is joined or logged.
  fsm::Fsm& none = Run(p, ActMachine("NoMail", {{{"type", "JoinInvateTeamAction"}}}));
  Pump(2);
  // Still in Act: without an invitation the action does not finish, so FINISHED does not lead on
  // to Done.
  EXPECT_EQ(StateOf(none), "Act");
  const int joins = DebugFileCount("加入匹配队伍房间：");
  StoresOf(p).currentMail = social::Notice();
  Run(p, ActMachine("EmptyMail", {{{"type", "JoinInvateTeamAction"}}}));
  Pump(2);
  EXPECT_EQ(DebugFileCount("加入匹配队伍房间："), joins);

  // The action answers with the event names it is given, so the state reached, YES or NO, tells
  // what it read from the flag.
  const auto check = [&](const char* name) -> fsm::Fsm& {
    return Run(p,
               ActMachine(name, {{{"type", "CheckPrejoinTeamAction"}, {"isTrueEvent", "YES"}, {"isFlaseEvent", "NO"}}},
                          {"YES", "NO"}));
  };
  fsm::Fsm& before = check("Before");
  Pump(1);
  EXPECT_EQ(StateOf(before), "NO");
  Run(p, ActMachine("Set", {{{"type", "SetPreJoinTeamAction"}, {"isTrue", true}}}));
  Pump(1);
  EXPECT_TRUE(StoresOf(p).isPreJoin);
  // A new machine is needed: the first one has already moved to NO and does not look at the flag
  // again.
  fsm::Fsm& after = check("After");
  Pump(1);
  EXPECT_EQ(StateOf(after), "YES");

  Run(p, ActMachine("Mode", {{{"type", "SetGameTypeAction"}, {"gametype", "Friend_ZhanDiGongFang"}}}));
  Pump(1);
  EXPECT_EQ(StoresOf(p).gameType, ProtocolVo::Friend_ZhanDiGongFang);
  // The scene-loading action clears it after its flag and its event, even when the scene is missing.
  fsm::Fsm& load = Run(p, ActMachine("Load",
                                     {{{"type", "LoadScene"},
                                       {"sceneName", "no such scene"},
                                       {"successFlag", {{"var", "ok"}}},
                                       {"successEvent", "LOADED"},
                                       {"failureEvent", "MISSING"}}},
                                     {"LOADED", "MISSING"}, {{{"name", "ok"}, {"type", "bool"}, {"value", true}}}));
  Pump(1);
  EXPECT_EQ(StateOf(load), "MISSING");
  // The mode set above is back to its default although the load took the failure path.
  EXPECT_EQ(StoresOf(p).gameType, ProtocolVo::Friend_Mail_None);
}

}  // namespace
}  // namespace ferrox::session::test
