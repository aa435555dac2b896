#pragma once
// A small recorded match for the replay tests: four players (two a side)
// walking circles at 10 poses a second for 20 s, shots every half second,
// a grenade, a kill with its respawn, some voice, the scoreboard and the
// phases.
#include <cmath>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "client/replay/replay_writer.h"

namespace ferrox::replay::test {

inline ReplayHeader SampleHeader() {
  ReplayHeader h;
  h.scene = "match";
  h.room = "match 1";
  h.sendRate = 10;
  h.startedUnixMs = 1766640000000;
  h.map = {{MapShape::Kind::Box, 0, 0, 60, 60, 0, -1, 0, "Ground"},
           {MapShape::Kind::Box, 0, 40, 30, 0.5f, 0, 0, 4, "WallNorth"},
           {MapShape::Kind::Box, -6, 4, 0.5f, 0.5f, 30, 0, 1, "Crate1"},
           {MapShape::Kind::Circle, 10, -10, 1.5f, 1.5f, 0, 0, 3, "Tower"}};
  return h;
}

/// Player `id`'s pose at time `t` (1..4; 1 and 2 German).
inline Pose SamplePose(int id, double t, bool alive = true) {
  const double a = t * 0.3 + id;
  const float r = 5.0f + 3.0f * static_cast<float>(id);
  Pose p;
  p.id = id;
  p.x = std::round(r * static_cast<float>(std::cos(a)) * 100) / 100;
  p.y = 0.1f;
  p.z = std::round(r * static_cast<float>(std::sin(a)) * 100) / 100 + (id <= 2 ? -20.0f : 20.0f);
  p.yaw = static_cast<float>(std::fmod(id * 80 + t * 20, 360.0));
  p.yaw = std::round(p.yaw * 10) / 10;
  p.pitch = -2.5f;
  p.alive = alive;
  return p;
}

/// Alive at `t`: player 3 dies at 5 s and respawns at 8 s.
inline bool SampleAlive(int id, double t) { return !(id == 3 && t >= 5 && t < 8); }

/// Writes the sample through `w` (everything but the header); `ends`, when
/// given, gets the file's size after each record.
template <class Writer>
inline void WriteSample(Writer& writer, double until = 20, std::vector<uint64_t>* ends = nullptr) {
  auto add = [&](const auto& r) {
    writer.Add(r);
    if (ends) ends->push_back(writer.bytes());
  };
  const char* names[] = {"", "alice", "bob", "carol", "dave"};
  for (int id = 1; id <= 4; ++id) add(PlayerInfo{0, id, id <= 2 ? Side::German : Side::American, names[id], id != 1});
  add(Phase{0, "warmup", -1});
  add(Score{0, {{1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}}, 0, 0});
  for (int tick = 0; tick <= static_cast<int>(until * 10); ++tick) {
    const double t = tick / 10.0;
    if (tick == 10) add(Phase{t, "round", -1});
    if (tick == 20) add(Voice{t, 2, true});
    if (tick == 40) add(Voice{t, 2, false});
    if (tick % 5 == 0 && tick > 10) {
      const Pose from = SamplePose(1, t), to = SamplePose(3, t);
      const bool hit = tick == 50;
      add(Shot{t, 1, "rifle", from.x, 1.5f, from.z, to.x, 1.2f, to.z, hit ? 3 : 0, hit ? 100.0f : 0.0f});
    }
    if (tick == 50) {
      const Pose at = SamplePose(3, t);
      add(Death{t, 3, 1, "rifle", at.x, at.y, at.z});
      add(Score{t, {{1, 1, 0}, {2, 0, 0}, {3, 0, 1}, {4, 0, 0}}, 1, 0});
    }
    if (tick == 60) add(Explosion{t, 4, "grenade", 2, 0, -18, 5});
    if (tick == 80) {
      const Pose at = SamplePose(3, t);
      add(Respawn{t, 3, at.x, at.y, at.z});
    }
    PoseFrame f{t, {}};
    for (int id = 1; id <= 4; ++id) f.poses.push_back(SamplePose(id, t, SampleAlive(id, t)));
    add(f);
    if (tick == 190) add(Phase{t, "end", 0});
  }
}

/// The whole sample in a file at `path`.
inline void WriteSampleFile(const std::filesystem::path& path) {
  std::string error;
  auto w = ReplayWriter::Create(path, SampleHeader(), error);
  if (!w) throw std::runtime_error(error);
  WriteSample(*w);
}

}  // namespace ferrox::replay::test
