#pragma once
// What a match replay holds: the map's outline, the players, their poses at
// the send rate, and the events of the match. Times are seconds since the
// recording began; positions are world metres (x right, y up, z forward),
// stored to the centimetre; facing is the yaw in degrees (0 = +z, 90 = +x),
// stored to a tenth of a degree.
#include <cstdint>
#include <string>
#include <vector>

namespace ferrox::replay {

/// Sides as the match fixes them.
enum class Side : uint8_t { German = 0, American = 1 };

/// One collider seen from above: a box (its footprint turned by `yaw`) or a
/// circle of radius `halfX`. `bottom` and `top` are heights, so a page can
/// tell floor from walls.
struct MapShape {
  enum class Kind : uint8_t { Box = 0, Circle = 1 };
  Kind kind = Kind::Box;
  float x = 0, z = 0;          ///< centre
  float halfX = 0, halfZ = 0;  ///< half extents in the shape's own axes
  float yaw = 0;               ///< degrees
  float bottom = 0, top = 0;
  std::string name;
};

/// Once, at the start of the file.
struct ReplayHeader {
  std::string scene;          ///< the match scene's name, e.g. "match"
  std::string room;           ///< the room's name
  float sendRate = 10;        ///< pose frames per second
  int64_t startedUnixMs = 0;  ///< wall clock at time 0
  std::vector<MapShape> map;
};

/// A player entering the match (also a late join); `id` is the room's actor
/// number.
struct PlayerInfo {
  double t = 0;
  int32_t id = 0;
  Side side = Side::German;
  std::string name;
  bool bot = true;
};

struct PlayerLeft {
  double t = 0;
  int32_t id = 0;
};

/// Where one player stands and looks.
struct Pose {
  int32_t id = 0;
  float x = 0, y = 0, z = 0;
  float yaw = 0;    ///< degrees, 0..360
  float pitch = 0;  ///< degrees, up positive
  bool alive = true;
};

/// The poses of every player at one send tick.
struct PoseFrame {
  double t = 0;
  std::vector<Pose> poses;
};

/// A shot from `from` towards `to` (where it hit, or its end); `hit` is the
/// player it struck (0: none) and `damage` what it took off.
struct Shot {
  double t = 0;
  int32_t shooter = 0;
  std::string weapon;
  float fromX = 0, fromY = 0, fromZ = 0;
  float toX = 0, toY = 0, toZ = 0;
  int32_t hit = 0;
  float damage = 0;
};

struct Explosion {
  double t = 0;
  int32_t by = 0;    ///< who set it off (0: nobody, e.g. a barrel chain)
  std::string kind;  ///< "grenade", "rocket", "barrel", ...
  float x = 0, y = 0, z = 0;
  float radius = 0;
};

struct Death {
  double t = 0;
  int32_t victim = 0;
  int32_t killer = 0;  ///< 0 or the victim: no other player
  std::string weapon;
  float x = 0, y = 0, z = 0;
};

struct Respawn {
  double t = 0;
  int32_t id = 0;
  float x = 0, y = 0, z = 0;
};

/// A player started (`talking`) or stopped sending voice.
struct Voice {
  double t = 0;
  int32_t id = 0;
  bool talking = false;
};

/// The whole scoreboard as it stands from `t` on.
struct Score {
  struct Line {
    int32_t id = 0;
    int32_t kills = 0, deaths = 0;
  };
  double t = 0;
  std::vector<Line> lines;
  int32_t germanKills = 0, americanKills = 0;
};

/// A change of the match's phase: "warmup", "round", "end"; at "end",
/// `winner` is the winning side (-1: a draw).
struct Phase {
  double t = 0;
  std::string name;
  int32_t winner = -1;
};

}  // namespace ferrox::replay
