#pragma once
// The sides of voice and their audio groups: each side talks and listens in
// its own group, players of no side in group 0, which everyone hears.
#include <cstdint>

namespace ferrox::voice {

enum class AudioClipCampType { None = 0, America = 1, Germany = 2 };

inline constexpr std::uint8_t GlobalGroup = 0;
inline constexpr std::uint8_t AmericaGroup = 50;
inline constexpr std::uint8_t GermanyGroup = 70;

/// The audio group of a camp value; a value outside 0 to 2 keeps `previous`.
inline std::uint8_t GroupOfCamp(int camp, std::uint8_t previous) {
  switch (camp) {
    case int(AudioClipCampType::None):
      return GlobalGroup;
    case int(AudioClipCampType::America):
      return AmericaGroup;
    case int(AudioClipCampType::Germany):
      return GermanyGroup;
    default:
      return previous;
  }
}

}  // namespace ferrox::voice
