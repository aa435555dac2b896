/*
 * Turns a loaded replay into the JSON object that the replay page fetches and draws. The header,
 * duration and stopped field come first, then one array per kind of record, filled in the order
 * the replay holds them. The page searches and cuts off these arrays by time, so that order must
 * be rising in t; nothing here sorts.
 */
#include "client/replay/replay_json.h"

#include <nlohmann/json.hpp>

namespace ferrox::replay {

using nlohmann::json;

json ReplayToJson(const Replay& r) {
  json map = json::array();
  for (const MapShape& s : r.header.map)
    map.push_back({{"kind", s.kind == MapShape::Kind::Circle ? "circle" : "box"},
                   {"x", s.x},
                   {"z", s.z},
                   {"hx", s.halfX},
                   {"hz", s.halfZ},
                   {"yaw", s.yaw},
                   {"bottom", s.bottom},
                   {"top", s.top},
                   {"name", s.name}});
  // A braced list of pairs that each start with a string becomes a JSON object; one that starts
  // with a number, as the poses do, becomes an array.
  json out = {{"header",
               {{"scene", r.header.scene},
                {"room", r.header.room},
                {"sendRate", r.header.sendRate},
                {"startedUnixMs", r.header.startedUnixMs},
                {"map", std::move(map)}}},
              {"duration", r.Duration()},
              {"stopped", r.stopped}};
  // Assigning an array first makes an empty list come out as an empty array, not null, which the
  // page's loops could not walk.
  json& players = out["players"] = json::array();
  // The side goes out as a number because the page uses 0 and 1 as indexes into its name and
  // colour tables.
  for (const PlayerInfo& p : r.players)
    players.push_back({{"t", p.t}, {"id", p.id}, {"name", p.name}, {"side", static_cast<int>(p.side)}, {"bot", p.bot}});
  json& left = out["left"] = json::array();
  for (const PlayerLeft& p : r.left) left.push_back({{"t", p.t}, {"id", p.id}});
  json& frames = out["frames"] = json::array();
  for (const PoseFrame& f : r.frames) {
    json poses = json::array();
    // The page unpacks a pose by position, so the order matters: player 7 alive at x 2, z 3 with
    // yaw 90 gives [7, 2, 3, 90, true].
    for (const Pose& p : f.poses) poses.push_back({p.id, p.x, p.z, p.yaw, p.alive});
    frames.push_back({f.t, std::move(poses)});
  }
  json& shots = out["shots"] = json::array();
  for (const Shot& s : r.shots)
    shots.push_back({{"t", s.t},
                     {"shooter", s.shooter},
                     {"weapon", s.weapon},
                     {"from", {s.fromX, s.fromZ}},
                     {"to", {s.toX, s.toZ}},
                     {"hit", s.hit},
                     {"damage", s.damage}});
  json& explosions = out["explosions"] = json::array();
  for (const Explosion& e : r.explosions)
    explosions.push_back({{"t", e.t}, {"by", e.by}, {"kind", e.kind}, {"x", e.x}, {"z", e.z}, {"radius", e.radius}});
  json& deaths = out["deaths"] = json::array();
  for (const Death& d : r.deaths)
    deaths.push_back(
        {{"t", d.t}, {"victim", d.victim}, {"killer", d.killer}, {"weapon", d.weapon}, {"x", d.x}, {"z", d.z}});
  json& respawns = out["respawns"] = json::array();
  for (const Respawn& s : r.respawns) respawns.push_back({{"t", s.t}, {"id", s.id}, {"x", s.x}, {"z", s.z}});
  json& voice = out["voice"] = json::array();
  for (const Voice& v : r.voice) voice.push_back({{"t", v.t}, {"id", v.id}, {"talking", v.talking}});
  json& scores = out["scores"] = json::array();
  for (const Score& s : r.scores) {
    json lines = json::array();
    // Also unpacked by position, as id, kills, deaths.
    for (const Score::Line& l : s.lines) lines.push_back({l.id, l.kills, l.deaths});
    scores.push_back(
        {{"t", s.t}, {"lines", std::move(lines)}, {"german", s.germanKills}, {"american", s.americanKills}});
  }
  json& phases = out["phases"] = json::array();
  // In the phase named "end", the page shows a negative winner as a draw.
  for (const Phase& p : r.phases) phases.push_back({{"t", p.t}, {"name", p.name}, {"winner", p.winner}});
  return out;
}

}  // namespace ferrox::replay
