/*
 * Renders a replay into an RGB buffer and packs that as a PNG. Fit chooses one scale for both
 * axes, and the drawing helpers work in the pixel coordinates that View derives from it. Drawing
 * runs from the back to the front: map shapes by height, then paths, then death crosses. Put does
 * the clipping for all of them, so shapes and lines may run over the edge.
 */
#include "client/replay/match_picture.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>

namespace ferrox::replay {

namespace {

// Maps world x and z to pixels. Rows count downwards, so Y is flipped: minZ falls on the bottom
// row, height - 1, and larger z lies further up.
struct View {
  double minX, minZ, scale;
  int height;
  double X(double x) const { return (x - minX) * scale; }
  double Y(double z) const { return height - 1 - (z - minZ) * scale; }
};

// Finds the bounds of the map and of all recorded poses, so a player who walked outside the map
// still widens the picture.
View Fit(const Replay& r, int width) {
  double minX = std::numeric_limits<double>::infinity(), maxX = -minX, minZ = minX, maxZ = -minX;
  auto add = [&](double x, double z) {
    minX = std::min(minX, x), maxX = std::max(maxX, x), minZ = std::min(minZ, z), maxZ = std::max(maxZ, z);
  };
  for (const MapShape& s : r.header.map) {
    const double yaw = s.yaw * M_PI / 180, c = std::abs(std::cos(yaw)), n = std::abs(std::sin(yaw));
    const bool circle = s.kind == MapShape::Kind::Circle;
    // Half extents of the turned box along the world axes: a box of 3 by 1 at yaw 90 gives ex 1
    // and ez 3. A circle keeps its radius at any yaw.
    const double ex = circle ? s.halfX : s.halfX * c + s.halfZ * n, ez = circle ? s.halfX : s.halfX * n + s.halfZ * c;
    add(s.x - ex, s.z - ez), add(s.x + ex, s.z + ez);
  }
  for (const PoseFrame& f : r.frames)
    for (const Pose& p : f.poses) add(p.x, p.z);
  // minX is still infinite when there was neither a shape nor a pose; a 20 by 20 area stands in.
  if (!std::isfinite(minX)) minX = minZ = -10, maxX = maxZ = 10;
  // The margin also keeps the span at 4 or more, so the division below is never by zero.
  minX -= 2, minZ -= 2, maxX += 2, maxZ += 2;
  // The empty area of 20 plus margins spans 24, so at width 800 the scale is 799 / 24, about 33.3
  // pixels per unit.
  const double scale = (width - 1) / (maxX - minX);
  // The limit on height leaves the scale alone, so a very long map loses its high-z end instead of
  // being squeezed.
  const int height = std::clamp(static_cast<int>(std::ceil((maxZ - minZ) * scale)) + 1, 16, 4 * width);
  return {minX, minZ, scale, height};
}

void Put(Picture& p, int x, int y, uint32_t c, double alpha = 1) {
  if (x < 0 || y < 0 || x >= p.width || y >= p.height) return;
  uint8_t* px = &p.rgb[(static_cast<size_t>(y) * p.width + x) * 3];
  for (int i = 0; i < 3; ++i) {
    const double v = (c >> (16 - 8 * i)) & 0xFF;
    px[i] = static_cast<uint8_t>(std::lround(px[i] * (1 - alpha) + v * alpha));
  }
}

void Line(Picture& p, double x0, double y0, double x1, double y1, uint32_t c, int thick = 1, double alpha = 1) {
  // At least one step, so a line of no length still draws its point and t never divides by zero.
  // Neighbouring samples lie less than a pixel apart on the longer axis, which leaves no gaps.
  const int steps = static_cast<int>(std::ceil(std::max(std::abs(x1 - x0), std::abs(y1 - y0)))) + 1;
  for (int i = 0; i <= steps; ++i) {
    const double t = static_cast<double>(i) / steps;
    const int x = static_cast<int>(std::lround(x0 + (x1 - x0) * t)),
              y = static_cast<int>(std::lround(y0 + (y1 - y0) * t));
    // Integer halves make the brush odd in width: thick 1 covers one pixel, 3 covers three, and 2
    // also covers three.
    for (int dy = -(thick / 2); dy <= thick / 2; ++dy)
      for (int dx = -(thick / 2); dx <= thick / 2; ++dx) Put(p, x + dx, y + dy, c, alpha);
  }
}

void Shape(Picture& p, const View& v, const MapShape& s, uint32_t c) {
  // Fill by testing each pixel of the bounding square against the shape.
  const double e = std::hypot(s.halfX, s.halfZ) * v.scale + 1;
  const double cx = v.X(s.x), cy = v.Y(s.z);
  const double yaw = s.yaw * M_PI / 180, cs = std::cos(yaw), sn = std::sin(yaw);
  for (int y = static_cast<int>(cy - e); y <= static_cast<int>(cy + e); ++y)
    for (int x = static_cast<int>(cx - e); x <= static_cast<int>(cx + e); ++x) {
      const double wx = (x - cx) / v.scale, wz = -(y - cy) / v.scale;  // world offset from the centre
      bool inside;
      if (s.kind == MapShape::Kind::Circle) {
        inside = wx * wx + wz * wz <= s.halfX * s.halfX;
      } else {
        // Into the shape's own axes: undo the turn about y.
        const double lx = wx * cs - wz * sn, lz = wx * sn + wz * cs;
        inside = std::abs(lx) <= s.halfX && std::abs(lz) <= s.halfZ;
      }
      if (inside) Put(p, x, y, c);
    }
}

uint32_t Crc(uint32_t crc, const std::string& s) {
  return static_cast<uint32_t>(crc32(crc, reinterpret_cast<const Bytef*>(s.data()), static_cast<uInt>(s.size())));
}

// A PNG chunk is length, type, data and checksum. The length counts the data alone, while the
// checksum covers type and data, so IEND has length 0 but still a checksum over its name.
void Chunk(std::string& out, const char* type, const std::string& data) {
  auto be32 = [&out](uint32_t v) {
    for (int i = 3; i >= 0; --i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  };
  be32(static_cast<uint32_t>(data.size()));
  const std::string body = std::string(type, 4) + data;
  out += body;
  be32(Crc(static_cast<uint32_t>(crc32(0, Z_NULL, 0)), body));
}

}  // namespace

// Does no bounds check: x and y must lie inside the picture.
uint32_t Picture::At(int x, int y) const {
  const uint8_t* px = &rgb[(static_cast<size_t>(y) * width + x) * 3];
  return static_cast<uint32_t>(px[0]) << 16 | static_cast<uint32_t>(px[1]) << 8 | px[2];
}

Picture DrawMatch(const Replay& r, const PictureSettings& settings) {
  const int width = std::clamp(settings.width, 16, 8192);
  const View v = Fit(r, width);
  Picture p;
  p.width = width;
  p.height = v.height;
  p.rgb.assign(static_cast<size_t>(p.width) * p.height * 3, 0xEE);
  std::vector<const MapShape*> shapes;
  for (const MapShape& s : r.header.map) shapes.push_back(&s);
  // Lower tops are drawn first, so a crate standing on a floor is not covered by it. Equal tops
  // keep the map's order.
  std::stable_sort(shapes.begin(), shapes.end(), [](auto* a, auto* b) { return a->top < b->top; });
  // Three shades by the height of the top: up to 0.2 pale, above 2.5 dark, the middle tone
  // between.
  for (const MapShape* s : shapes) Shape(p, v, *s, s->top <= 0.2f ? 0xC8C2AE : s->top > 2.5f ? 0x5B5548 : 0x8A826D);
  // Paths: consecutive poses of a living player, broken at deaths and
  // respawns (a jump of more than 5 m between frames).
  auto colour = [&r](int32_t id) {
    const PlayerInfo* info = r.Player(id);
    return info && info->side == Side::American ? kAmericanColour : kGermanColour;
  };
  for (size_t i = 1; i < r.frames.size(); ++i)
    for (const Pose& b : r.frames[i].poses) {
      // Poses are matched by id because a frame lists only the players known at its time; one
      // missing from the previous frame gets no segment.
      for (const Pose& a : r.frames[i - 1].poses) {
        if (a.id != b.id) continue;
        if (a.alive && b.alive && std::hypot(a.x - b.x, a.z - b.z) < 5)
          Line(p, v.X(a.x), v.Y(a.z), v.X(b.x), v.Y(b.z), colour(b.id), 1, 0.8);
        break;
      }
    }
  for (const Death& d : r.deaths) {
    const double x = v.X(d.x), y = v.Y(d.z);
    // A wide black cross under a thinner one in the victim's colour gives it an outline that shows
    // on any ground.
    Line(p, x - 5, y - 5, x + 5, y + 5, 0x000000, 3);
    Line(p, x - 5, y + 5, x + 5, y - 5, 0x000000, 3);
    Line(p, x - 4, y - 4, x + 4, y + 4, colour(d.victim), 1);
    Line(p, x - 4, y + 4, x + 4, y - 4, colour(d.victim), 1);
  }
  return p;
}

std::string EncodePng(const Picture& p) {
  std::string raw;
  raw.reserve(static_cast<size_t>(p.height) * (p.width * 3 + 1));
  for (int y = 0; y < p.height; ++y) {
    // Each PNG row starts with its own filter byte, hence the + 1 per row in the reserve above.
    raw.push_back(0);  // no filter
    raw.append(reinterpret_cast<const char*>(&p.rgb[static_cast<size_t>(y) * p.width * 3]),
               static_cast<size_t>(p.width) * 3);
  }
  // compressBound gives the worst case, so the output fits; compress2 then puts the real length
  // into size for the resize.
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  std::string packed(size, '\0');
  compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
            static_cast<uLong>(raw.size()), 6);
  packed.resize(size);
  std::string out = "\x89PNG\r\n\x1a\n";
  std::string ihdr;
  for (uint32_t v : {static_cast<uint32_t>(p.width), static_cast<uint32_t>(p.height)})
    for (int i = 3; i >= 0; --i) ihdr.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  // The explicit length is needed because the text contains zero bytes, which would otherwise end
  // it early.
  ihdr += std::string("\x08\x02\x00\x00\x00", 5);  // 8 bits, RGB, deflate, no filter choice, no interlace
  Chunk(out, "IHDR", ihdr);
  Chunk(out, "IDAT", packed);
  Chunk(out, "IEND", "");
  return out;
}

bool WriteMatchPicture(const Replay& r, const std::filesystem::path& path, std::string& error,
                       const PictureSettings& settings) {
  const std::string png = EncodePng(DrawMatch(r, settings));
  std::error_code ec;
  // An error here is not looked at: without the folder the stream fails to open and the check
  // below reports it.
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(png.data(), static_cast<std::streamsize>(png.size()));
  // Closed before the check so that a failure while flushing the last bytes counts too.
  out.close();
  if (!out) {
    error = "cannot write " + path.string();
    return false;
  }
  return true;
}

}  // namespace ferrox::replay
