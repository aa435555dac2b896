#pragma once
// The matches recorded in a folder, for reports such as `ferrox play`'s.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace ferrox::replay {

struct RecordedMatch {
  std::filesystem::path file;
  std::filesystem::path picture;  ///< empty when the match has none (yet)
  int64_t startedUnixMs = 0;
};

/// The readable `.replay` files in `folder` whose match began at or after
/// `sinceUnixMs`, oldest first; none when the folder is missing.
std::vector<RecordedMatch> RecordedMatches(const std::filesystem::path& folder, int64_t sinceUnixMs = 0);

/// One "replay: FILE" line and one "  picture: PNG" line a match ("  picture:
/// none" without one); "replays: none recorded in FOLDER" when there are none.
std::string RecordedMatchesText(const std::vector<RecordedMatch>& matches, const std::filesystem::path& folder);

}  // namespace ferrox::replay
