// The rooms file: who sits where, by actor number, and whose join reserved
// each seat; written atomically and only when the view changes.
#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "services/room/rooms_file.h"
#include "tests/roomnet/room_fixture.h"

namespace roomtest {
namespace {

namespace fs = std::filesystem;

class RoomsFileTest : public RoomFixture {
 protected:
  void SetUp() override {
    RoomFixture::SetUp();
    settings.peerTimeoutMs = 600000;  // one test moves the clock a minute on
    StartServer();
    dir = fs::path(::testing::TempDir()) / ("rooms_file_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  nlohmann::json View() { return nlohmann::json::parse(roomserver::RoomsJson(*server)); }
  static std::string Read(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  fs::path dir;
};

TEST_F(RoomsFileTest, EachSeatNamesWhoseJoinReservedIt) {
  RoomOptions o;
  o.maxPlayers = 30;
  o.customProperties["sidouzhanchang_siren"] = Value(true);
  // A leader opens the match room for its member; a second leader finds it
  // bringing its own; one player comes alone.
  TestClient& lead1 = Connect("7");
  lead1->JoinOrCreateRoom("FriendTeam7", o, {"8"});
  ASSERT_TRUE(PumpUntil([&] { return lead1->inRoom(); }));
  InRoom("8", "FriendTeam7");
  TestClient& lead2 = Connect("9");
  lead2->JoinRandomRoom({{"sidouzhanchang_siren", Value(true)}}, 0, MatchmakingMode::FillRoom, "", "", {"10"});
  ASSERT_TRUE(PumpUntil([&] { return lead2->inRoom(); }));
  InRoom("10", "FriendTeam7");
  InRoom("11", "FriendTeam7");

  const nlohmann::json view = View();
  ASSERT_EQ(view["rooms"].size(), 1u) << view.dump();
  const auto& room = view["rooms"][0];
  EXPECT_EQ(room["room"], "FriendTeam7");
  EXPECT_EQ(room["master"], 1);
  EXPECT_EQ(room["maxPlayers"], 30);
  EXPECT_EQ(room["properties"], nlohmann::json::array({"sidouzhanchang_siren"}));
  struct Seat {
    int actor;
    const char* user;
    const char* cameWith;
  };
  const Seat seats[] = {{1, "7", "7"}, {2, "8", "7"}, {3, "9", "9"}, {4, "10", "9"}, {5, "11", ""}};
  ASSERT_EQ(room["players"].size(), std::size(seats)) << room.dump();
  for (std::size_t i = 0; i < std::size(seats); ++i) {
    const auto& p = room["players"][i];
    EXPECT_EQ(p["actor"], seats[i].actor) << p.dump();
    EXPECT_EQ(p["userId"], seats[i].user) << p.dump();
    EXPECT_EQ(p["cameWith"], seats[i].cameWith) << p.dump();
    EXPECT_EQ(p["nick"], "nick-" + std::string(seats[i].user));
    EXPECT_EQ(p["active"], true);
  }
}

// A seat held past its time is no longer anyone's: the player who comes later
// came alone.
TEST_F(RoomsFileTest, AnExpiredReservationCreditsNobody) {
  TestClient& lead = Connect("7");
  lead->CreateRoom("FriendTeam7", {}, {"8"});
  ASSERT_TRUE(PumpUntil([&] { return lead->inRoom(); }));
  now += 60000;
  Pump(30);
  InRoom("8", "FriendTeam7");
  const auto players = View()["rooms"][0]["players"];
  ASSERT_EQ(players.size(), 2u);
  EXPECT_EQ(players[1]["cameWith"], "");
}

TEST_F(RoomsFileTest, RewrittenWholeAndOnlyWhenTheViewChanges) {
  const fs::path path = dir / "rooms.json";
  roomserver::RoomsFile file(path.string());
  std::string error;
  ASSERT_TRUE(file.Update(*server, error)) << error;
  EXPECT_EQ(nlohmann::json::parse(Read(path)), nlohmann::json::parse(R"({"rooms": []})"));
  // Unchanged: not written again (the removed file stays away).
  fs::remove(path);
  ASSERT_TRUE(file.Update(*server, error)) << error;
  EXPECT_FALSE(fs::exists(path));
  InRoom("7", "r");
  ASSERT_TRUE(file.Update(*server, error)) << error;
  const auto view = nlohmann::json::parse(Read(path));
  ASSERT_EQ(view["rooms"].size(), 1u);
  EXPECT_EQ(view["rooms"][0]["room"], "r");
  EXPECT_FALSE(fs::exists(dir / "rooms.json.tmp"));
}

TEST_F(RoomsFileTest, AFolderThatIsNotThereIsAnErrorAndNoWrite) {
  roomserver::RoomsFile file((dir / "missing" / "rooms.json").string());
  std::string error;
  EXPECT_FALSE(file.Update(*server, error));
  EXPECT_NE(error.find("cannot write"), std::string::npos) << error;
  EXPECT_FALSE(fs::exists(dir / "missing"));
}

}  // namespace
}  // namespace roomtest
