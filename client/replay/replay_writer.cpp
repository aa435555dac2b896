/*
 * Turns match events into check-summed records and writes them to a file descriptor. Create opens
 * the file and puts out the mark and the header; after that each Add encodes its fields into the
 * shared `m_payload`, and Append wraps them as a record in `m_buffer`. Service decides when that
 * buffer is due and Flush writes it. Once `m_error` is set, Append and Flush do nothing more to
 * the file. The field order and scales here must agree with Decode in the reader.
 */
#include "client/replay/replay_writer.h"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "client/replay/replay_format.h"
#include "engine/core/log.h"

namespace ferrox::replay {

using namespace format;

namespace {

// Zero, negative and non-finite times all become 0, as the stored value is unsigned. 1.2346 s
// becomes 1235.
uint64_t Millis(double t) { return t > 0 && std::isfinite(t) ? static_cast<uint64_t>(std::llround(t * 1000)) : 0; }

void PutXyz(std::string& p, float x, float y, float z) {
  PutFixed(p, x, 100);
  PutFixed(p, y, 100);
  PutFixed(p, z, 100);
}

// Brings any angle into 0..3599: -90 becomes 270 and then 2700. The last remainder is needed
// because rounding can reach a full turn: 359.97 rounds to 3600, which becomes 0. NaN and infinity
// give 0.
uint64_t Tenths(float yaw) {
  double d = std::fmod(static_cast<double>(yaw), 360.0);
  if (!std::isfinite(d)) d = 0;
  if (d < 0) d += 360;
  return static_cast<uint64_t>(std::llround(d * 10)) % 3600;
}

}  // namespace

std::unique_ptr<ReplayWriter> ReplayWriter::Create(const std::filesystem::path& path, const ReplayHeader& header,
                                                   std::string& error) {
  std::error_code ec;
  // The error code is not looked at, because a folder that could not be made shows up as a failed
  // open just below.
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    error = "cannot create " + path.string() + ": " + std::strerror(errno);
    return nullptr;
  }
  // The constructor is private, so std::make_unique cannot be used. From here the writer owns
  // `fd`, and the early return below closes it through the destructor.
  std::unique_ptr<ReplayWriter> w(new ReplayWriter(fd, path));
  w->m_buffer.append(kMagic);
  std::string p;
  PutVarint(p, kVersion);
  PutString(p, header.scene);
  PutString(p, header.room);
  PutFixed(p, header.sendRate, 100);
  PutSigned(p, header.startedUnixMs);
  PutVarint(p, header.map.size());
  for (const MapShape& s : header.map) {
    PutVarint(p, static_cast<uint8_t>(s.kind));
    PutFixed(p, s.x, 100);
    PutFixed(p, s.z, 100);
    PutFixed(p, s.halfX, 100);
    PutFixed(p, s.halfZ, 100);
    PutVarint(p, Tenths(s.yaw));
    PutFixed(p, s.bottom, 100);
    PutFixed(p, s.top, 100);
    PutString(p, s.name);
  }
  w->Append(kHeader, p, 0);
  // Writing at once puts the header in the file before the first event and lets Create report a
  // write failure to its caller.
  w->Flush();
  if (!w->ok()) {
    error = w->error();
    return nullptr;
  }
  return w;
}

ReplayWriter::ReplayWriter(int fd, std::filesystem::path path) : m_fd(fd), m_path(std::move(path)) {}

ReplayWriter::~ReplayWriter() {
  Flush();
  ::close(m_fd);
}

void ReplayWriter::Append(uint8_t type, const std::string& payload, double t) {
  if (!ok()) return;
  // An index rather than a pointer, since the appends below may move the buffer's storage.
  const size_t start = m_buffer.size();
  m_buffer.push_back(static_cast<char>(type));
  PutVarint(m_buffer, payload.size());
  m_buffer.append(payload);
  uLong crc = crc32(0L, Z_NULL, 0);
  crc = crc32(crc, reinterpret_cast<const Bytef*>(&m_buffer[start]), 1);
  crc = crc32(crc, reinterpret_cast<const Bytef*>(payload.data()), static_cast<uInt>(payload.size()));
  for (int i = 0; i < 4; ++i) m_buffer.push_back(static_cast<char>((crc >> (8 * i)) & 0xFF));
  // Comes after the check sum, so a flush triggered here hands over whole records only.
  Service(t);
}

void ReplayWriter::Service(double now) {
  // The size limit of 65536 bytes bounds the buffer when many records arrive within one second.
  if (now >= m_lastFlush + 1.0 || m_buffer.size() >= (1u << 16)) {
    m_lastFlush = now;
    Flush();
  }
}

void ReplayWriter::Flush() {
  size_t done = 0;
  // write() may take only part of the data, so the loop goes on from `done`; a call interrupted by
  // a signal is simply repeated. A result of 0 is treated as an I/O error, or the loop would never
  // end.
  while (ok() && done < m_buffer.size()) {
    const ssize_t n = ::write(m_fd, m_buffer.data() + done, m_buffer.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      m_error = "cannot write " + m_path.string() + ": " + std::strerror(n < 0 ? errno : EIO);
      engine::LogWarning("replay: " + m_error + "; recording stops here");
      break;
    }
    done += static_cast<size_t>(n);
  }
  // Only bytes the system accepted are counted. The buffer is emptied after a failure too, so
  // unwritten records are dropped and not kept for a later try.
  m_written += done;
  m_buffer.clear();
}

void ReplayWriter::Add(const PlayerInfo& r) {
  std::string& p = m_payload;
  p.clear();
  PutVarint(p, Millis(r.t));
  PutSigned(p, r.id);
  PutVarint(p, static_cast<uint8_t>(r.side));
  PutString(p, r.name);
  PutVarint(p, r.bot ? 1 : 0);
  Append(kPlayer, p, r.t);
}

void ReplayWriter::Add(const PlayerLeft& r) {
  std::string& p = m_payload;
  p.clear();
  PutVarint(p, Millis(r.t));
  PutSigned(p, r.id);
  Append(kLeft, p, r.t);
}

void ReplayWriter::Add(const PoseFrame& r) {
  std::string& p = m_payload;
  p.clear();
  PutVarint(p, Millis(r.t));
  PutVarint(p, r.poses.size());
  for (const Pose& pose : r.poses) {
    // The id is zigzag coded and shifted up to make room for the alive bit: id 5, alive, is 10 and
    // then 21; id -3, dead, is 5 and then 10.
    PutVarint(p, ((static_cast<uint64_t>(pose.id) << 1) ^ static_cast<uint64_t>(int64_t{pose.id} >> 63)) << 1 |
                     (pose.alive ? 1 : 0));
    PutXyz(p, pose.x, pose.y, pose.z);
    PutVarint(p, Tenths(pose.yaw));
    PutFixed(p, pose.pitch, 10);
  }
  Append(kFrame, p, r.t);
}

void ReplayWriter::Add(const Shot& r) {
  std::string& p = m_payload;
  p.clear();
  PutVarint(p, Millis(r.t));
  PutSigned(p, r.shooter);
  PutString(p, r.weapon);
  PutXyz(p, r.fromX, r.fromY, r.fromZ);
  PutXyz(p, r.toX, r.toY, r.toZ);
  PutSigned(p, r.hit);
  PutFixed(p, r.damage, 100);
  Append(kShot, p, r.t);
}

void ReplayWriter::Add(const Explosion& r) {
  std::string& p = m_payload;
  p.clear();
  PutVarint(p, Millis(r.t));
  PutSigned(p, r.by);
  PutString(p, r.kind);
  PutXyz(p, r.x, r.y, r.z);
  PutFixed(p, r.radius, 100);
  Append(kExplosion, p, r.t);
}

void ReplayWriter::Add(const Death& r) {
  std::string& p = m_payload;
  p.clear();
  PutVarint(p, Millis(r.t));
  PutSigned(p, r.victim);
  PutSigned(p, r.killer);
  PutString(p, r.weapon);
  PutXyz(p, r.x, r.y, r.z);
  Append(kDeath, p, r.t);
}

void ReplayWriter::Add(const Respawn& r) {
  std::string& p = m_payload;
  p.clear();
  PutVarint(p, Millis(r.t));
  PutSigned(p, r.id);
  PutXyz(p, r.x, r.y, r.z);
  Append(kRespawn, p, r.t);
}

void ReplayWriter::Add(const Voice& r) {
  std::string& p = m_payload;
  p.clear();
  PutVarint(p, Millis(r.t));
  PutSigned(p, r.id);
  PutVarint(p, r.talking ? 1 : 0);
  Append(kVoice, p, r.t);
}

void ReplayWriter::Add(const Score& r) {
  std::string& p = m_payload;
  p.clear();
  PutVarint(p, Millis(r.t));
  PutVarint(p, r.lines.size());
  // The line count goes first so that the reader knows where the lines end and the side totals
  // begin.
  for (const Score::Line& l : r.lines) {
    PutSigned(p, l.id);
    PutSigned(p, l.kills);
    PutSigned(p, l.deaths);
  }
  PutSigned(p, r.germanKills);
  PutSigned(p, r.americanKills);
  Append(kScore, p, r.t);
}

void ReplayWriter::Add(const Phase& r) {
  std::string& p = m_payload;
  p.clear();
  PutVarint(p, Millis(r.t));
  PutString(p, r.name);
  PutSigned(p, r.winner);
  Append(kPhase, p, r.t);
}

std::filesystem::path ReplayPath(const std::filesystem::path& folder, const std::string& room, int64_t startedUnixMs) {
  const std::time_t secs = static_cast<std::time_t>(startedUnixMs / 1000);
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char when[32];
  std::strftime(when, sizeof when, "%Y%m%d-%H%M%S", &tm);
  std::string name;
  // Dropping the other characters also keeps path separators out of the file name: "Room #1/a"
  // becomes "Room1a". The cast is needed because isalnum is undefined for negative char values.
  for (char c : room)
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_') name.push_back(c);
  if (name.empty()) name = "room";
  const std::string stem = "match-" + std::string(when) + "-" + name;
  std::filesystem::path out = folder / (stem + ".replay");
  std::error_code ec;
  // Counts up until a name is free. With the error code overload a failed check reads as "not
  // there", which ends the loop instead of throwing.
  for (int n = 2; std::filesystem::exists(out, ec); ++n) out = folder / (stem + "-" + std::to_string(n) + ".replay");
  return out;
}

std::filesystem::path PicturePathFor(const std::filesystem::path& replayFile) {
  std::filesystem::path p = replayFile;
  // replace_extension changes the path it is called on, hence the copy.
  return p.replace_extension(".png");
}

}  // namespace ferrox::replay
