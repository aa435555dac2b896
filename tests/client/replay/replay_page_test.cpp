// `ferrox replay FILE` as a person uses it: the page it serves on loopback,
// loaded in a real headless browser, draws the recorded match (players where
// the file has them at the timeline's time, the score of that time), plays,
// pauses and scrubs; the data it serves follows a file still being written;
// and the match's picture shows the map, the paths and the deaths.
#include <png.h>

#include <httplib.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "client/replay/map_outline.h"
#include "client/replay/match_picture.h"
#include "client/replay/replay_reader.h"
#include "engine/data/scene_library.h"
#include "engine/runtime/engine.h"
#include "game/bots/child_process.h"
#include "game/game_types.h"
#include "tests/client/replay/cdp_browser.h"
#include "tests/client/replay/sample_match.h"
#include "tests/remove_at_exit.h"

namespace ferrox::replay {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using test::CdpBrowser;

std::filesystem::path Scratch(const std::string& name) {
  auto p = ferrox::test::ScratchPath("replay_page_" + name);
  std::filesystem::remove_all(p);
  std::filesystem::create_directories(p);
  return p;
}

// `ferrox replay FILE` started; its address, or "" when it did not serve.
std::string Serve(bots::ChildProcess& c, const std::filesystem::path& file, const std::filesystem::path& scratch) {
  if (!c.Start({std::string(FERROX_BIN_DIR) + "/ferrox", "replay", file.string(), "--port", "0"},
               (scratch / "ferrox.log").string()))
    return "";
  std::string line;
  if (!c.WaitForLine("replay: serving at ", 30s, line)) return "";
  const std::string rest = line.substr(std::string("replay: serving at ").size());
  return rest.substr(0, rest.find(' '));
}

// A script that waits (in the page) until `cond` holds, then gives `value`.
std::string When(const std::string& cond, const std::string& value) {
  return "new Promise(done => { const f = () => (" + cond + ") ? done(" + value + ") : setTimeout(f, 10); f(); })";
}

std::string Seek(double t) {
  return "(() => { const tl = document.getElementById('timeline'); tl.value = " + std::to_string(t) +
         "; tl.dispatchEvent(new Event('input')); return window.replayView; })()";
}

// The colour of the canvas pixel at the drawn player's place, as 0xRRGGBB.
std::string PixelAt(double sx, double sy) {
  return "(() => { const d = document.getElementById('map').getContext('2d').getImageData(" + std::to_string(sx) +
         ", " + std::to_string(sy) + ", 1, 1).data; return d[0] * 65536 + d[1] * 256 + d[2]; })()";
}

// Every drawn player against the file's frame at `t`.
void ExpectPlayersAsInFile(const json& view, const Replay& file, double t, CdpBrowser& b) {
  const PoseFrame* frame = file.FrameAt(t);
  ASSERT_NE(frame, nullptr);
  ASSERT_EQ(view["players"].size(), frame->poses.size()) << view.dump();
  for (const json& p : view["players"]) {
    const Pose* pose = nullptr;
    for (const Pose& q : frame->poses)
      if (q.id == p["id"].get<int>()) pose = &q;
    ASSERT_NE(pose, nullptr) << p.dump();
    EXPECT_NEAR(p["x"].get<double>(), pose->x, 1e-3) << p.dump();
    EXPECT_NEAR(p["z"].get<double>(), pose->z, 1e-3) << p.dump();
    EXPECT_NEAR(p["yaw"].get<double>(), pose->yaw, 1e-3) << p.dump();
    EXPECT_EQ(p["alive"].get<bool>(), pose->alive) << p.dump();
    EXPECT_EQ(p["name"], file.Player(pose->id)->name);
    // The arrow is drawn there in the side's colour (grey when dead).
    const uint32_t side = file.Player(pose->id)->side == Side::German ? kGermanColour : kAmericanColour;
    const json pixel = b.Evaluate(PixelAt(p["sx"].get<double>(), p["sy"].get<double>()));
    if (pose->alive)
      EXPECT_EQ(pixel.get<uint32_t>(), side) << p.dump();
    else
      EXPECT_NE(pixel.get<uint32_t>(), side) << p.dump();
  }
}

TEST(ReplayPage, ABrowserDrawsTheFileAtTheTimelinesTimeAndPlaysPausesAndScrubs) {
  const std::string browser = CdpBrowser::Find();
  if (browser.empty()) GTEST_SKIP() << "no chromium on this machine (scripts/install-deps installs it)";
  const auto scratch = Scratch("browser");
  const auto file = scratch / "match.replay";
  test::WriteSampleFile(file);
  std::string error;
  const auto replay = ReadReplayFile(file, error);
  ASSERT_TRUE(replay) << error;

  bots::ChildProcess server;
  const std::string address = Serve(server, file, scratch);
  ASSERT_FALSE(address.empty()) << "ferrox replay did not serve";
  ASSERT_EQ(address.rfind("http://127.0.0.1:", 0), 0u) << address;

  CdpBrowser b;
  ASSERT_TRUE(b.Start(browser, scratch, error)) << error;
  ASSERT_TRUE(b.Open(address, error)) << error;
  json view = b.Evaluate(When("window.replayView && window.replayView.ready", "window.replayView"));
  ASSERT_TRUE(view.is_object() && !view.contains("error")) << view.dump();

  // At the start: everyone where the first frame has them, no score.
  EXPECT_EQ(view["t"], 0);
  ExpectPlayersAsInFile(view, *replay, 0, b);
  EXPECT_EQ(view["score"]["german"], 0);
  EXPECT_EQ(view["phase"], "warmup");

  // Scrubbed past the kill: the victim lies dead, the death is marked, the
  // grenade is shown, the score is one to nothing, and the table says so.
  view = b.Evaluate(Seek(6.05));
  EXPECT_DOUBLE_EQ(view["t"].get<double>(), 6.05);
  ExpectPlayersAsInFile(view, *replay, 6.05, b);
  ASSERT_EQ(view["deaths"].size(), 1u);
  EXPECT_EQ(view["deaths"][0]["victim"], replay->deaths[0].victim);
  EXPECT_EQ(view["explosions"].size(), 1u);
  EXPECT_EQ(view["score"]["german"], replay->ScoreAt(6.05)->germanKills);
  EXPECT_EQ(view["score"]["american"], 0);
  const std::string table = b.Evaluate("document.getElementById('scoreboard').innerText").get<std::string>();
  EXPECT_NE(table.find("alice\t1\t0"), std::string::npos) << table;
  EXPECT_NE(table.find("carol\t0\t1"), std::string::npos) << table;

  // Back before the kill: the mark and the point are gone again.
  view = b.Evaluate(Seek(4.2));
  ExpectPlayersAsInFile(view, *replay, 4.2, b);
  EXPECT_TRUE(view["deaths"].empty());
  EXPECT_EQ(view["score"]["german"], 0);

  // Play: the time moves on and the players with it; pause: it stays.
  b.Evaluate("document.getElementById('play').click()");
  view = b.Evaluate(When("window.replayView.t > 5.5", "window.replayView"));
  ASSERT_TRUE(view.is_object() && !view.contains("error")) << view.dump();
  EXPECT_TRUE(view["playing"].get<bool>());
  b.Evaluate("document.getElementById('pause').click()");
  const double paused = b.Evaluate("window.replayView.t").get<double>();
  const json later = b.Evaluate(
      "new Promise(done => { let n = 0; const f = () => ++n < 10 ? requestAnimationFrame(f) : "
      "done(window.replayView); requestAnimationFrame(f); })");
  EXPECT_DOUBLE_EQ(later["t"].get<double>(), paused);
  EXPECT_FALSE(later["playing"].get<bool>());
  ExpectPlayersAsInFile(later, *replay, paused, b);

  // Played to the end: it stops there with the winner shown.
  b.Evaluate(Seek(19.7));
  b.Evaluate("document.getElementById('play').click()");
  view = b.Evaluate(When("!window.replayView.playing", "window.replayView"));
  EXPECT_DOUBLE_EQ(view["t"].get<double>(), replay->Duration());
  EXPECT_EQ(view["phase"], "end");
  EXPECT_EQ(b.Evaluate("document.getElementById('phase').textContent"), "end: German side wins");

  EXPECT_EQ(server.Stop(), 0);
}

TEST(ReplayPage, TheDataFollowsAFileStillBeingWritten) {
  const auto scratch = Scratch("growing");
  const auto file = scratch / "live.replay";
  std::string error;
  auto w = ReplayWriter::Create(file, test::SampleHeader(), error);
  ASSERT_TRUE(w) << error;
  test::WriteSample(*w, 3);
  w->Flush();
  bots::ChildProcess server;
  const std::string address = Serve(server, file, scratch);
  ASSERT_FALSE(address.empty());
  httplib::Client http(address.substr(0, address.size() - 1));
  auto page = http.Get("/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_NE(page->body.find("id=\"timeline\""), std::string::npos);
  auto first = http.Get("/replay.json");
  ASSERT_TRUE(first);
  const json a = json::parse(first->body);
  EXPECT_EQ(a["frames"].size(), 31u);
  EXPECT_EQ(a["header"]["map"].size(), 4u);
  EXPECT_EQ(a["players"][0]["name"], "alice");
  // More of the match, written while the page is served.
  for (int tick = 31; tick <= 50; ++tick) w->Add(PoseFrame{tick / 10.0, {test::SamplePose(1, tick / 10.0)}});
  w->Flush();
  auto second = http.Get("/replay.json");
  ASSERT_TRUE(second);
  EXPECT_EQ(json::parse(second->body)["frames"].size(), 51u);
  EXPECT_EQ(http.Get("/nothing")->status, 404);
  EXPECT_EQ(server.Stop(), 0);
}

TEST(ReplayCommand, BadFilesAreRefusedWithTheReason) {
  const auto scratch = Scratch("bad");
  const struct {
    std::string file;
    std::string contents;  // "" for none
    std::string says;
  } cases[] = {{"missing.replay", "", "cannot open"},
               {"text.replay", "hello", "is not a replay file"},
               {"", "", "no FILE given and no .replay file in"}};
  for (const auto& c : cases) {
    if (!c.contents.empty()) std::ofstream(scratch / c.file) << c.contents;
    bots::ChildProcess cmd;
    std::vector<std::string> argv = {std::string(FERROX_BIN_DIR) + "/ferrox", "replay", (scratch / c.file).string()};
    if (c.file.empty()) argv = {argv[0], "replay", "--replays", (scratch / "none").string()};
    ASSERT_TRUE(cmd.Start(argv, (scratch / "err.log").string()));
    std::optional<int> status;
    while (!(status = cmd.Poll())) cmd.ReadLines(50ms);
    EXPECT_EQ(*status, 2) << c.file;
    std::ifstream err(scratch / "err.log");
    const std::string text((std::istreambuf_iterator<char>(err)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find(c.says), std::string::npos) << text;
  }
}

// Without FILE: the newest recording of the folder.
TEST(ReplayCommand, WithoutAFileTheNewestRecordingIsShown) {
  const auto scratch = Scratch("newest");
  const auto older = scratch / "replays" / "match-20251225-050000-a.replay";
  const auto newer = scratch / "replays" / "match-20251225-060000-b.replay";
  test::WriteSampleFile(older);
  {
    std::string error;
    auto w = ReplayWriter::Create(newer, test::SampleHeader(), error);
    ASSERT_TRUE(w) << error;
    test::WriteSample(*w, 2);
  }
  std::filesystem::last_write_time(older, std::filesystem::last_write_time(newer) - std::chrono::hours(1));
  bots::ChildProcess cmd;
  ASSERT_TRUE(cmd.Start({std::string(FERROX_BIN_DIR) + "/ferrox", "replay", "--replays", (scratch / "replays").string(),
                         "--png", (scratch / "out.png").string()},
                        (scratch / "err.log").string()));
  std::optional<int> status;
  while (!(status = cmd.Poll())) cmd.ReadLines(50ms);
  cmd.ReadLines();
  EXPECT_EQ(*status, 0);
  ASSERT_FALSE(cmd.Output().empty());
  EXPECT_EQ(cmd.Output()[0], "replay: " + newer.string() + ": 4 players, 21 pose frames, 2 s");
}

// The picture read back with libpng: the map, both sides' paths, the death.
TEST(MatchPicture, ShowsTheMapThePathsOfBothSidesAndWherePlayersDied) {
  const auto scratch = Scratch("picture");
  const auto file = scratch / "match.replay";
  test::WriteSampleFile(file);
  bots::ChildProcess cmd;
  ASSERT_TRUE(cmd.Start({std::string(FERROX_BIN_DIR) + "/ferrox", "replay", file.string(), "--png",
                         (scratch / "match.png").string(), "--width", "600"},
                        (scratch / "err.log").string()));
  std::optional<int> status;
  while (!(status = cmd.Poll())) cmd.ReadLines(50ms);
  ASSERT_EQ(*status, 0);

  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&image, (scratch / "match.png").c_str())) << image.message;
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) << image.message;
  ASSERT_EQ(image.width, 600u);

  // Our own drawing of the same replay says where things are; the decoded
  // file must have the same pixels, and the right things must be there.
  std::string error;
  const auto replay = ReadReplayFile(file, error);
  ASSERT_TRUE(replay) << error;
  const Picture drawn = DrawMatch(*replay, {.width = 600});
  ASSERT_EQ(image.height, static_cast<uint32_t>(drawn.height));
  ASSERT_EQ(pixels, drawn.rgb);
  int german = 0, american = 0, wall = 0, black = 0;
  for (int y = 0; y < drawn.height; ++y)
    for (int x = 0; x < drawn.width; ++x) {
      const uint32_t c = drawn.At(x, y);
      const int r = c >> 16, g = (c >> 8) & 0xFF, b = c & 0xFF;
      german += r > 150 && g < 110 && b < 110;
      american += b > 150 && r < 110;
      wall += c == 0x5B5548;
      black += c == 0;
    }
  EXPECT_GT(german, 200);  // two paths of 20 s each
  EXPECT_GT(american, 200);
  EXPECT_GT(wall, 100);  // the north wall
  EXPECT_GT(black, 10);  // the death's cross
}

// The game's own match scene as a replay's map: its floor, walls and houses,
// without trigger volumes (pick-ups) or the inactive role templates.
TEST(MatchMap, TheMatchScenesCollidersMakeItsMap) {
  game::RegisterGameTypes();
  engine::data::SceneLibrary library(std::string(FERROX_SOURCE_DIR) + "/game/scenes");
  engine::Engine eng({.dataPath = ferrox::test::ScratchPath("ferrox-replay-map").string()});
  engine::data::SceneBuildResult result;
  eng.RegisterScene("match", [&](engine::Scene& s) { result = library.Build(s, "match"); });
  eng.LoadScene("match");
  ASSERT_TRUE(result.errors.empty()) << result.errors.front();
  eng.Step(0.02f);
  const auto map = MapFromScene(eng.scene());
  int floors = 0, walls = 0;
  float minX = 1e9f, maxX = -1e9f;
  for (const MapShape& s : map) {
    EXPECT_EQ(s.name.find("AmmoPickup"), std::string::npos) << s.name;  // a trigger
    EXPECT_EQ(s.name.find("_remote"), std::string::npos) << s.name;     // an inactive pooled role
    floors += s.top <= 0.2f && s.halfX * s.halfZ > 100;
    walls += s.top > 2;
    minX = std::min(minX, s.x - s.halfX), maxX = std::max(maxX, s.x + s.halfX);
  }
  EXPECT_GE(floors, 1);
  EXPECT_GE(walls, 4);
  EXPECT_GT(maxX - minX, 40);  // the field between the bases
  // And it survives a replay file whole.
  const auto scratch = Scratch("map");
  ReplayHeader h = test::SampleHeader();
  h.map = map;
  std::string error;
  ASSERT_TRUE(ReplayWriter::Create(scratch / "map.replay", h, error)) << error;
  const auto back = ReadReplayFile(scratch / "map.replay", error);
  ASSERT_TRUE(back) << error;
  ASSERT_EQ(back->header.map.size(), map.size());
  for (size_t i = 0; i < map.size(); ++i) {
    EXPECT_EQ(back->header.map[i].name, map[i].name);
    EXPECT_NEAR(back->header.map[i].x, map[i].x, 0.006);
    EXPECT_NEAR(back->header.map[i].halfZ, map[i].halfZ, 0.006);
  }
}

}  // namespace
}  // namespace ferrox::replay
