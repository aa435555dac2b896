// The replay file: what is written reads back, a file cut at any byte reads
// up to its last whole record, a damaged record ends the reading, and a
// recording process killed mid-match loses at most its last second.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "client/replay/map_outline.h"
#include "client/replay/recorded_matches.h"
#include "client/replay/replay_reader.h"
#include "engine/physics/collider.h"
#include "engine/runtime/engine.h"
#include "tests/client/replay/sample_match.h"
#include "tests/remove_at_exit.h"

namespace ferrox::replay {
namespace {

std::filesystem::path TempFile(const std::string& name) { return ferrox::test::ScratchPath("replay_" + name); }

// Reads in binary so that byte offsets match the file's. A file that can't be opened gives an
// empty string, not an error.
std::string Bytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The tolerances sit just above half of 0.01 and half of 0.1, so a place rounded to hundredths
// (off by 0.005 at most) or an angle rounded to tenths (off by 0.05) still passes.
void ExpectPose(const Pose& got, const Pose& want) {
  EXPECT_EQ(got.id, want.id);
  EXPECT_NEAR(got.x, want.x, 0.006);
  EXPECT_NEAR(got.y, want.y, 0.006);
  EXPECT_NEAR(got.z, want.z, 0.006);
  EXPECT_NEAR(got.yaw, want.yaw, 0.051);
  EXPECT_NEAR(got.pitch, want.pitch, 0.051);
  EXPECT_EQ(got.alive, want.alive);
}

TEST(ReplayFile, WhatIsWrittenReadsBack) {
  const auto path = TempFile("round.replay");
  test::WriteSampleFile(path);
  std::string error;
  auto r = ReadReplayFile(path, error);
  ASSERT_TRUE(r) << error;
  // An empty reason together with bytesRead equal to size means the reading got to the very end,
  // not that it gave up quietly part way.
  EXPECT_EQ(r->stopped, "");
  EXPECT_EQ(r->bytesRead, r->size);
  ASSERT_TRUE(r->hasHeader);
  EXPECT_EQ(r->header.scene, "match");
  EXPECT_EQ(r->header.room, "match 1");
  EXPECT_FLOAT_EQ(r->header.sendRate, 10);
  EXPECT_EQ(r->header.startedUnixMs, 1766640000000);
  ASSERT_EQ(r->header.map.size(), 4u);
  EXPECT_EQ(r->header.map[2].name, "Crate1");
  EXPECT_FLOAT_EQ(r->header.map[2].yaw, 30);
  EXPECT_EQ(r->header.map[3].kind, MapShape::Kind::Circle);
  EXPECT_FLOAT_EQ(r->header.map[0].bottom, -1);

  ASSERT_EQ(r->players.size(), 4u);
  EXPECT_EQ(r->Player(3)->name, "carol");
  EXPECT_EQ(r->Player(3)->side, Side::American);
  EXPECT_FALSE(r->Player(1)->bot);
  // Ten frames a second for 20 s, and one more for time 0: 20 * 10 + 1 = 201.
  ASSERT_EQ(r->frames.size(), 201u);
  // The first and last frames, and the pairs on either side of the two changes: 4.9 and 5.0 around
  // the kill, 7.9 and 8.0 around the respawn.
  for (int tick : {0, 49, 50, 79, 80, 200}) {
    const PoseFrame& f = r->frames[static_cast<size_t>(tick)];
    EXPECT_DOUBLE_EQ(f.t, tick / 10.0);
    ASSERT_EQ(f.poses.size(), 4u);
    for (int id = 1; id <= 4; ++id)
      ExpectPose(f.poses[static_cast<size_t>(id - 1)], test::SamplePose(id, f.t, test::SampleAlive(id, f.t)));
  }
  // FrameAt gives the latest frame at or before the time, not the nearest: 4.97 gives 4.9 although
  // 5.0 is closer. Before the first frame there is nothing to give, so callers must expect null.
  EXPECT_EQ(r->FrameAt(-1), nullptr);
  EXPECT_DOUBLE_EQ(r->FrameAt(4.97)->t, 4.9);
  EXPECT_EQ(r->shots.size(), 38u);
  EXPECT_EQ(r->shots[7].hit, 3);
  EXPECT_FLOAT_EQ(r->shots[7].damage, 100);
  EXPECT_EQ(r->shots[7].weapon, "rifle");
  ASSERT_EQ(r->deaths.size(), 1u);
  EXPECT_EQ(r->deaths[0].victim, 3);
  EXPECT_EQ(r->deaths[0].killer, 1);
  ASSERT_EQ(r->explosions.size(), 1u);
  EXPECT_EQ(r->explosions[0].kind, "grenade");
  EXPECT_FLOAT_EQ(r->explosions[0].radius, 5);
  ASSERT_EQ(r->respawns.size(), 1u);
  EXPECT_DOUBLE_EQ(r->respawns[0].t, 8);
  ASSERT_EQ(r->voice.size(), 2u);
  EXPECT_TRUE(r->voice[0].talking);
  // A score counts from its own time on: still 0 at 4.9, already 1 at exactly 5.
  EXPECT_EQ(r->ScoreAt(4.9)->germanKills, 0);
  EXPECT_EQ(r->ScoreAt(5)->germanKills, 1);
  EXPECT_EQ(r->ScoreAt(5)->lines[2].deaths, 1);
  ASSERT_EQ(r->phases.size(), 3u);
  EXPECT_EQ(r->phases[2].name, "end");
  EXPECT_EQ(r->phases[2].winner, 0);
  EXPECT_DOUBLE_EQ(r->Duration(), 20);
  // Compact: under 14 bytes a pose with every other record counted in (a
  // pose of plain floats alone takes 25).
  EXPECT_LT(r->size, 201u * 4 * 14);
}

TEST(ReplayFile, AFileCutAtAnyByteReadsUpToItsLastWholeRecord) {
  const auto path = TempFile("cut.replay");
  // The offset at which each record ends, the header's first. The checks below need exactly one
  // entry a record, in file order.
  std::vector<uint64_t> ends;
  {
    std::string error;
    // The writer lives only in this block. It must be gone before the file is read back, as the
    // size check below expects all its bytes on disk.
    auto w = ReplayWriter::Create(path, test::SampleHeader(), error);
    ASSERT_TRUE(w) << error;
    ends.push_back(w->bytes());  // the header's end
    test::WriteSample(*w, 6, &ends);
  }
  const std::string bytes = Bytes(path);
  ASSERT_EQ(bytes.size(), ends.back());
  const Replay full = ReadReplay(bytes);
  ASSERT_EQ(full.records, ends.size());
  size_t whole = 0;  // records ending at or before the cut
  // Includes the empty file (cut 0) and the uncut one. As the cuts only grow, `whole` moves
  // forward and never has to start again.
  for (size_t cut = 0; cut <= bytes.size(); ++cut) {
    while (whole < ends.size() && ends[whole] <= cut) ++whole;
    const Replay r = ReadReplay(std::string_view(bytes).substr(0, cut));
    ASSERT_EQ(r.records, whole) << "cut at " << cut;
    // With a whole record, the reading ends where the last one does. With none, it ends at 8 once
    // the file's eight opening bytes are there, else at 0: a cut at 5 gives 0, a cut one byte
    // short of the header's end gives 8.
    ASSERT_EQ(r.bytesRead, whole ? ends[whole - 1] : std::min<uint64_t>(cut, 8) == 8 ? 8 : 0) << "cut at " << cut;
    // No reason is given only when the cut falls exactly on a boundary: after the eight opening
    // bytes or at a record's end. An empty file is not such a case and must give a reason.
    ASSERT_EQ(r.stopped.empty(), cut == 8 || (whole && ends[whole - 1] == cut)) << "cut at " << cut;
    EXPECT_EQ(r.hasHeader, whole > 0);
    // What was read is the full file's beginning, every frame whole.
    ASSERT_LE(r.frames.size(), full.frames.size());
    for (size_t i = 0; i < r.frames.size(); ++i) {
      ASSERT_EQ(r.frames[i].t, full.frames[i].t);
      ASSERT_EQ(r.frames[i].poses.size(), 4u);
    }
    ASSERT_LE(r.shots.size(), full.shots.size());
  }
}

TEST(ReplayFile, ADamagedRecordEndsTheReadingThere) {
  const auto path = TempFile("damaged.replay");
  test::WriteSampleFile(path);
  std::string bytes = Bytes(path);
  const Replay full = ReadReplay(bytes);
  const struct {
    size_t at;
    char value;
    const char* why;
  } cases[] = {{bytes.size() / 2, 0, "check sum is wrong"},
               {0, 'X', "not a replay file"},
               // A length varint that never ends in ten bytes.
               {8 + 1, static_cast<char>(0xFF), "out of range"}};
  for (const auto& c : cases) {
    std::string damaged = bytes;
    // The byte must really change, or nothing is damaged: where it already has the wanted value,
    // that value with its lowest bit flipped goes in instead.
    damaged[c.at] = damaged[c.at] == c.value ? static_cast<char>(c.value ^ 1) : c.value;
    // One bad byte is not enough for the length case. Bytes 9 to 19 all become 0xFF, eleven in a
    // row with the continuation bit set, so no end turns up within ten.
    if (c.at == 9)
      for (size_t i = 9; i < 20; ++i) damaged[i] = static_cast<char>(0xFF);
    const Replay r = ReadReplay(damaged);
    EXPECT_NE(r.stopped.find(c.why), std::string::npos) << c.why << ": " << r.stopped;
    EXPECT_LT(r.records, full.records);
  }
  // The reading stopped at the damaged record: everything before it is there.
  std::string damaged = bytes;
  // Xor with a nonzero value changes the byte whatever it was.
  damaged[bytes.size() / 2] ^= 0x55;
  const Replay r = ReadReplay(damaged);
  // The reading ends where the damaged record begins, so at or before the middle, and less than
  // 100 bytes before it, as the record there is shorter than that.
  EXPECT_LE(r.bytesRead, bytes.size() / 2);
  EXPECT_GT(r.bytesRead, bytes.size() / 2 - 100);
  EXPECT_GT(r.frames.size(), 50u);
}

// A recording process killed mid-match: what it recorded more than a second
// before it died is in the file.
TEST(ReplayFile, AKilledRecorderLosesAtMostTheLastSecond) {
  // First case: records up to 12.3 and no Service(), so the last frame may be as old as 11.3.
  // Second: records up to 7.0, then Service() 1.5 s later, after which nothing may be missing.
  const struct {
    double until;  // the last record's time
    double quiet;  // then Service() at this time, with no records
    double lostAtMost;
  } cases[] = {{12.3, 0, 1.0}, {7.0, 8.5, 0.0}};
  for (const auto& c : cases) {
    const auto path = TempFile("killed.replay");
    // The child is a copy of the whole test process. It must end by _exit or the signal: a return,
    // or a failed ASSERT, would let it run on through the remaining tests as a second runner.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      std::string error;
      auto w = ReplayWriter::Create(path, test::SampleHeader(), error);
      if (!w) _exit(3);
      test::WriteSample(*w, c.until);
      if (c.quiet > 0) w->Service(c.quiet);
      raise(SIGKILL);  // no destructor, no flush
      _exit(4);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A child that left by _exit(3) or _exit(4) fails here, so the file is judged only after a
    // real kill.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    std::string error;
    auto r = ReadReplayFile(path, error);
    ASSERT_TRUE(r) << error;
    EXPECT_EQ(r->stopped, "");  // the cut fell between records
    ASSERT_FALSE(r->frames.empty());
    EXPECT_GE(r->frames.back().t, c.until - c.lostAtMost) << c.until;
    EXPECT_EQ(r->players.size(), 4u);
  }
}

TEST(ReplayFile, PathsNameTheTimeAndRoomAndNeverReplaceAFile) {
  const auto folder = TempFile("folder");
  std::filesystem::remove_all(folder);
  // The name takes the start time in UTC, and the room without its space, slashes and dots, so a
  // room name can't lead out of the folder.
  const auto first = ReplayPath(folder, "match 1/../x", 1766640000000);
  EXPECT_EQ(first.filename().string(), "match-20251225-052000-match1x.replay");
  std::string error;
  auto w = ReplayWriter::Create(first, test::SampleHeader(), error);  // creates the folder
  ASSERT_TRUE(w) << error;
  // The same time and room again: the first file exists by now, so the name gets a number.
  EXPECT_EQ(ReplayPath(folder, "match 1/../x", 1766640000000).filename().string(),
            "match-20251225-052000-match1x-2.replay");
  EXPECT_EQ(ReplayPath(folder, "", 0).filename().string(), "match-19700101-000000-room.replay");
  // `first` is a regular file, so no folder can be made beneath it and creating must fail, with a
  // null writer and the reason in `error`.
  EXPECT_FALSE(ReplayWriter::Create(first / "not-a-folder" / "x.replay", test::SampleHeader(), error));
  EXPECT_NE(error.find("cannot create"), std::string::npos);
}

// What `ferrox play` lists after its run: the matches begun since it started,
// oldest first, each with its picture when there is one.
TEST(RecordedMatches, TheReadableMatchesSinceATimeWithTheirPictures) {
  const auto folder = TempFile("recorded");
  std::filesystem::remove_all(folder);
  // The folder doesn't exist here; that counts as no matches, not as a failure.
  EXPECT_EQ(RecordedMatchesText(RecordedMatches(folder), folder),
            "replays: none recorded in " + folder.string() + "\n");
  std::string error;
  // The writer is a temporary, gone at the end of its statement, so these files hold a header and
  // no other records. That is enough to be listed.
  auto record = [&](const std::string& room, int64_t started, bool picture) {
    ReplayHeader h = test::SampleHeader();
    h.room = room;
    h.startedUnixMs = started;
    const auto path = ReplayPath(folder, room, started);
    EXPECT_TRUE(ReplayWriter::Create(path, h, error)) << error;
    if (picture) std::ofstream(PicturePathFor(path)) << "png";
    return path;
  };
  // All the files are made now, so it is the recorded start that leaves this one out, not the
  // file's own time. The later match is recorded before the earlier one to show that the list is
  // sorted.
  record("before", 1000000, true);
  const auto late = record("late", 3000000, false);
  const auto early = record("early", 2000000, true);
  std::ofstream(folder / "broken.replay") << "not a replay";
  std::ofstream(folder / "notes.txt") << "x";

  // The bound is inclusive: "early" began at exactly 2000000.
  const auto got = RecordedMatches(folder, 2000000);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].file, early);
  EXPECT_EQ(got[0].picture, PicturePathFor(early));
  EXPECT_EQ(got[1].file, late);
  EXPECT_TRUE(got[1].picture.empty());
  EXPECT_EQ(RecordedMatchesText(got, folder), "replay: " + early.string() +
                                                  "\n  picture: " + PicturePathFor(early).string() + "\n" +
                                                  "replay: " + late.string() + "\n  picture: none\n");
  std::filesystem::remove_all(folder);
}

TEST(MapOutline, ActiveSolidBoxesAndSpheresSeenFromAbove) {
  engine::EngineSettings settings;
  settings.dataPath = ferrox::test::ScratchPath("replay_map").string();
  engine::Engine eng{settings};
  engine::Scene& s = eng.scene();
  engine::GameObject& wall = s.CreateObject("Wall");
  wall.transform().SetPosition({10, 2, 5});
  wall.transform().SetEulerAngles({0, 90, 0});
  wall.transform().SetLocalScale({2, 1, 1});
  auto& box = wall.AddComponent<engine::BoxCollider>();
  box.size = {4, 4, 1};
  box.center = {0, 0, 1};  // one metre along the wall's own forward: +x after the turn
  engine::GameObject& tower = s.CreateObject("Tower", &wall);
  tower.transform().SetLocalPosition({0, 0, 0});
  tower.AddComponent<engine::SphereCollider>().radius = 1;
  // Neither this trigger nor the inactive box below may appear, so two of the four colliders
  // remain.
  s.CreateObject("Zone").AddComponent<engine::BoxCollider>().isTrigger = true;
  engine::GameObject& hidden = s.CreateObject("Hidden");
  hidden.AddComponent<engine::BoxCollider>();
  hidden.SetActive(false);
  eng.Step(0.02f);
  const auto map = MapFromScene(s);
  ASSERT_EQ(map.size(), 2u);
  EXPECT_EQ(map[0].name, "Wall");
  // The centre's offset of 1 along the turned forward adds to x: 10 + 1 = 11, while z stays 5.
  EXPECT_NEAR(map[0].x, 11, 1e-4);
  EXPECT_NEAR(map[0].z, 5, 1e-4);
  // Half sizes are scaled but stay along the box's own axes, with the turn kept apart in yaw: 4 *
  // 2 / 2 = 4 and 1 * 1 / 2 = 0.5.
  EXPECT_NEAR(map[0].halfX, 4, 1e-4);
  EXPECT_NEAR(map[0].halfZ, 0.5, 1e-4);
  EXPECT_NEAR(map[0].yaw, 90, 1e-3);
  // The height spans 2 - 4 / 2 = 0 to 2 + 4 / 2 = 4.
  EXPECT_NEAR(map[0].bottom, 0, 1e-4);
  EXPECT_NEAR(map[0].top, 4, 1e-4);
  EXPECT_EQ(map[1].kind, MapShape::Kind::Circle);
  // The tower inherits the wall's scale of (2, 1, 1); a circle has one radius, so 1 * 2 = 2.
  EXPECT_NEAR(map[1].halfX, 2, 1e-4);  // the largest scale
  EXPECT_NEAR(map[1].x, 10, 1e-4);
}

}  // namespace
}  // namespace ferrox::replay
