/*
 * Rebuilds a Replay from recorded bytes. ReadReplay checks the file's mark, then walks the records
 * one by one: length, check sum, the header's place, and only then Decode, which turns the payload
 * into a struct and appends it to the list for its type. The first record to fail a check ends the
 * walk, and what was decoded before it stays. The time lookups at the end search those lists and
 * count on each being in time order.
 */
#include "client/replay/replay_reader.h"

#include <zlib.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "client/replay/replay_format.h"

namespace ferrox::replay {

using namespace format;

namespace {

// Times are stored as whole milliseconds: 12345 reads as 12.345 s.
double Seconds(Cursor& c) { return static_cast<double>(c.Varint()) / 1000; }
int32_t Id(Cursor& c) { return static_cast<int32_t>(c.Signed()); }
float Metres(Cursor& c) { return static_cast<float>(c.Fixed(100)); }
// The remainder keeps a stored angle below a full turn: 3599 gives 359.9 degrees, 3600 gives 0.
float Yaw(Cursor& c) { return static_cast<float>(c.Varint() % 3600) / 10; }

// Decodes one payload into `r`; false when it does not hold together.
bool Decode(uint8_t type, std::string_view payload, Replay& r) {
  // The reads must follow the order in which ReplayWriter puts the fields, since nothing in a
  // payload names them. Apart from the header, a record is built in a local and appended only
  // while the cursor is ok, so a broken payload adds nothing to the lists.
  Cursor c(payload);
  switch (type) {
    case kHeader: {
      ReplayHeader& h = r.header;
      if (c.Varint() != kVersion) return false;
      h.scene = c.String();
      h.room = c.String();
      h.sendRate = static_cast<float>(c.Fixed(100));
      h.startedUnixMs = c.Signed();
      const uint64_t n = c.Varint();
      // The count comes from the file, so the loop also ends when the cursor fails, and no memory
      // is reserved from `n` beforehand. The header is filled in place: after a failure it may
      // hold part of the map, and `hasHeader` stays false.
      for (uint64_t i = 0; i < n && c.ok(); ++i) {
        MapShape s;
        s.kind = c.Varint() == 1 ? MapShape::Kind::Circle : MapShape::Kind::Box;
        s.x = Metres(c);
        s.z = Metres(c);
        s.halfX = Metres(c);
        s.halfZ = Metres(c);
        s.yaw = Yaw(c);
        s.bottom = Metres(c);
        s.top = Metres(c);
        s.name = c.String();
        h.map.push_back(std::move(s));
      }
      r.hasHeader = c.ok();
      break;
    }
    case kPlayer: {
      PlayerInfo p;
      p.t = Seconds(c);
      p.id = Id(c);
      p.side = c.Varint() == 1 ? Side::American : Side::German;
      p.name = c.String();
      p.bot = c.Varint() != 0;
      if (c.ok()) r.players.push_back(std::move(p));
      break;
    }
    case kLeft: {
      PlayerLeft p;
      p.t = Seconds(c);
      p.id = Id(c);
      if (c.ok()) r.left.push_back(p);
      break;
    }
    case kFrame: {
      PoseFrame f;
      f.t = Seconds(c);
      const uint64_t n = c.Varint();
      for (uint64_t i = 0; i < n && c.ok(); ++i) {
        Pose p;
        // One varint carries the id and the alive flag: bit 0 is the flag, and the rest is the id
        // in zigzag form, which keeps small negative ids short. For 21 the flag is 1 and z is 10,
        // giving id 5; for 10 the flag is 0 and z is 5, giving 2 ^ -1 = -3.
        const uint64_t idAlive = c.Varint();
        const uint64_t z = idAlive >> 1;
        p.id = static_cast<int32_t>(static_cast<int64_t>(z >> 1) ^ -static_cast<int64_t>(z & 1));
        p.alive = (idAlive & 1) != 0;
        p.x = Metres(c);
        p.y = Metres(c);
        p.z = Metres(c);
        p.yaw = Yaw(c);
        p.pitch = static_cast<float>(c.Fixed(10));
        f.poses.push_back(p);
      }
      if (c.ok()) r.frames.push_back(std::move(f));
      break;
    }
    case kShot: {
      Shot s;
      s.t = Seconds(c);
      s.shooter = Id(c);
      s.weapon = c.String();
      s.fromX = Metres(c), s.fromY = Metres(c), s.fromZ = Metres(c);
      s.toX = Metres(c), s.toY = Metres(c), s.toZ = Metres(c);
      s.hit = Id(c);
      s.damage = static_cast<float>(c.Fixed(100));
      if (c.ok()) r.shots.push_back(std::move(s));
      break;
    }
    case kExplosion: {
      Explosion e;
      e.t = Seconds(c);
      e.by = Id(c);
      e.kind = c.String();
      e.x = Metres(c), e.y = Metres(c), e.z = Metres(c);
      e.radius = Metres(c);
      if (c.ok()) r.explosions.push_back(std::move(e));
      break;
    }
    case kDeath: {
      Death d;
      d.t = Seconds(c);
      d.victim = Id(c);
      d.killer = Id(c);
      d.weapon = c.String();
      d.x = Metres(c), d.y = Metres(c), d.z = Metres(c);
      if (c.ok()) r.deaths.push_back(std::move(d));
      break;
    }
    case kRespawn: {
      Respawn s;
      s.t = Seconds(c);
      s.id = Id(c);
      s.x = Metres(c), s.y = Metres(c), s.z = Metres(c);
      if (c.ok()) r.respawns.push_back(s);
      break;
    }
    case kVoice: {
      Voice v;
      v.t = Seconds(c);
      v.id = Id(c);
      v.talking = c.Varint() != 0;
      if (c.ok()) r.voice.push_back(v);
      break;
    }
    case kScore: {
      Score s;
      s.t = Seconds(c);
      const uint64_t n = c.Varint();
      for (uint64_t i = 0; i < n && c.ok(); ++i) {
        Score::Line l;
        l.id = Id(c);
        l.kills = static_cast<int32_t>(c.Signed());
        l.deaths = static_cast<int32_t>(c.Signed());
        s.lines.push_back(l);
      }
      s.germanKills = static_cast<int32_t>(c.Signed());
      s.americanKills = static_cast<int32_t>(c.Signed());
      if (c.ok()) r.scores.push_back(std::move(s));
      break;
    }
    case kPhase: {
      Phase p;
      p.t = Seconds(c);
      p.name = c.String();
      p.winner = static_cast<int32_t>(c.Signed());
      if (c.ok()) r.phases.push_back(std::move(p));
      break;
    }
    default:
      // Returning true lets ReadReplay count the record and step over it by its length.
      return true;  // a newer build's record: skipped
  }
  return c.ok();
}

}  // namespace

Replay ReadReplay(std::string_view bytes) {
  Replay r;
  r.size = bytes.size();
  if (bytes.size() < kMagic.size() || bytes.substr(0, kMagic.size()) != kMagic) {
    // A short input that matches the beginning of the mark, an empty one included, counts as cut
    // rather than foreign. ReadReplayFile relies on the difference.
    r.stopped = bytes.size() < kMagic.size() && kMagic.substr(0, bytes.size()) == bytes ? "cut in the file's mark"
                                                                                        : "not a replay file";
    return r;
  }
  size_t at = kMagic.size();
  r.bytesRead = at;
  while (at < bytes.size()) {
    const uint8_t type = static_cast<uint8_t>(bytes[at]);
    // The length, read by hand: a cut varint must not read as a short one.
    uint64_t length = 0;
    // The loop ends in one of three ways: a byte without the top bit completes the length
    // (`whole`), the input runs out (neither flag), or five bytes pass without an end (`tooLong`).
    // Each byte adds seven bits, lowest first: 0xAC 0x02 gives 44 + (2 << 7) = 300.
    size_t p = at + 1;
    bool whole = false, tooLong = true;
    for (int shift = 0; shift < 35; shift += 7) {
      if (p == bytes.size()) {
        tooLong = false;
        break;
      }
      const auto b = static_cast<uint8_t>(bytes[p++]);
      length |= static_cast<uint64_t>(b & 0x7F) << shift;
      if (!(b & 0x80)) {
        whole = true;
        tooLong = false;
        break;
      }
    }
    if (tooLong || (whole && length > kMaxPayload)) {
      r.stopped = "a record's length is out of range at byte " + std::to_string(at);
      break;
    }
    // `p` never passes the end of the input, so the subtraction cannot wrap. The 4 is the check
    // sum after the payload.
    if (!whole || bytes.size() - p < length + 4) {
      r.stopped = "cut inside a record at byte " + std::to_string(at);
      break;
    }
    const std::string_view payload = bytes.substr(p, length);
    // The sum covers the type byte and the payload but not the length bytes between them, hence
    // the two steps. ReplayWriter::Append must compute it the same way.
    uLong crc = crc32(0L, Z_NULL, 0);
    crc = crc32(crc, reinterpret_cast<const Bytef*>(&bytes[at]), 1);
    crc = crc32(crc, reinterpret_cast<const Bytef*>(payload.data()), static_cast<uInt>(payload.size()));
    uint32_t stored = 0;
    // Lowest byte first: 78 56 34 12 in the file is 0x12345678. The cast to uint8_t keeps a byte
    // of 0x80 or more from being sign-extended over the others.
    for (int i = 0; i < 4; ++i) stored |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[p + length + i])) << (8 * i);
    if (stored != static_cast<uint32_t>(crc)) {
      r.stopped = "a record's check sum is wrong at byte " + std::to_string(at);
      break;
    }
    // True when a first record is not the header, and also when a later one is.
    if ((r.records == 0) != (type == kHeader)) {
      r.stopped =
          r.records == 0 ? "the first record is not the header" : "a second header at byte " + std::to_string(at);
      break;
    }
    if (!Decode(type, payload, r)) {
      r.stopped = "a record does not hold together at byte " + std::to_string(at);
      break;
    }
    ++r.records;
    // Only a record that passed every check moves `at` and `bytesRead`. With a record at 100, one
    // length byte and 20 payload bytes, `p` is 102 and the next record starts at 126.
    at = p + length + 4;
    r.bytesRead = at;
  }
  return r;
}

std::optional<Replay> ReadReplayFile(const std::filesystem::path& path, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot open " + path.string();
    return std::nullopt;
  }
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Replay r = ReadReplay(bytes);
  // Must match the text ReadReplay sets. Any other stop still returns the replay, with its records
  // up to that point and `stopped` filled in.
  if (r.stopped == "not a replay file") {
    error = path.string() + " is not a replay file";
    return std::nullopt;
  }
  return r;
}

double Replay::Duration() const {
  double t = 0;
  // Looks only at each list's last element, which is its latest because times do not go back
  // within a file. The lists end at different times, so the greatest of them counts.
  auto last = [&t](const auto& v) {
    if (!v.empty()) t = std::max(t, v.back().t);
  };
  last(players), last(left), last(frames), last(shots), last(explosions), last(deaths), last(respawns);
  last(voice), last(scores), last(phases);
  return t;
}

// The first entry wins if an id was recorded twice. The pointer leads into `players` and lasts
// only as long as that vector is unchanged.
const PlayerInfo* Replay::Player(int32_t id) const {
  for (const auto& p : players)
    if (p.id == id) return &p;
  return nullptr;
}

namespace {
// Finds the first element later than `t` and steps back one. With times 1, 2 and 3, t = 2.5 and t
// = 2 both give the element at 2, while t = 0.5 gives null. Of several with the same time, the
// last is returned.
template <class V>
auto AtOrBefore(const V& v, double t) -> decltype(&v.front()) {
  auto it = std::upper_bound(v.begin(), v.end(), t, [](double x, const auto& r) { return x < r.t; });
  return it == v.begin() ? nullptr : &*(it - 1);
}
}  // namespace

const PoseFrame* Replay::FrameAt(double t) const { return AtOrBefore(frames, t); }
const Score* Replay::ScoreAt(double t) const { return AtOrBefore(scores, t); }

}  // namespace ferrox::replay
