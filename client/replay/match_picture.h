#pragma once
// A picture of a whole match as a PNG: the map from above, the path each
// player walked in their side's colour, and a cross where each death was.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "client/replay/replay_reader.h"

namespace ferrox::replay {

struct PictureSettings {
  int width = 800;  ///< pixels; the height follows the map's shape
};

/// An RGB image, rows top to bottom.
struct Picture {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
  uint32_t At(int x, int y) const;  ///< 0xRRGGBB
};

/// Draws the match.
Picture DrawMatch(const Replay& r, const PictureSettings& settings = {});
/// The PNG bytes of a picture (8-bit RGB, no interlace).
std::string EncodePng(const Picture& p);
/// Draws the match and writes it to `path`; false, with `error`, on failure.
bool WriteMatchPicture(const Replay& r, const std::filesystem::path& path, std::string& error,
                       const PictureSettings& settings = {});

/// The colours used, for tests and legends.
inline constexpr uint32_t kGermanColour = 0xB3261E, kAmericanColour = 0x1F5FBF;

}  // namespace ferrox::replay
