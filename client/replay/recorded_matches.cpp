/*
 * Finds the replay files in a folder by reading each candidate, pairs each with its picture when
 * there is one, and turns the resulting list into report text.
 */
#include "client/replay/recorded_matches.h"

#include <algorithm>
#include <system_error>

#include "client/replay/replay_reader.h"
#include "client/replay/replay_writer.h"

namespace ferrox::replay {

std::vector<RecordedMatch> RecordedMatches(const std::filesystem::path& folder, int64_t sinceUnixMs) {
  std::vector<RecordedMatch> out;
  std::error_code ec;
  // A missing folder or a failed step sets ec, which ends the loop with what was gathered so far
  // instead of throwing.
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().extension() != ".replay") continue;
    std::string error;
    auto r = ReadReplayFile(it->path(), error);
    if (!r || r->header.startedUnixMs < sinceUnixMs) continue;
    RecordedMatch m{it->path(), PicturePathFor(it->path()), r->header.startedUnixMs};
    // The derived path may name no file; clearing it makes RecordedMatchesText print "none".
    if (!std::filesystem::exists(m.picture, ec)) m.picture.clear();
    out.push_back(std::move(m));
  }
  std::sort(out.begin(), out.end(), [](const RecordedMatch& a, const RecordedMatch& b) {
    // Directory order is unspecified, so the file path settles equal start times and keeps the
    // result repeatable.
    return a.startedUnixMs != b.startedUnixMs ? a.startedUnixMs < b.startedUnixMs : a.file < b.file;
  });
  return out;
}

std::string RecordedMatchesText(const std::vector<RecordedMatch>& matches, const std::filesystem::path& folder) {
  if (matches.empty()) return "replays: none recorded in " + folder.string() + "\n";
  std::string text;
  for (const RecordedMatch& m : matches)
    text += "replay: " + m.file.string() + "\n  picture: " + (m.picture.empty() ? "none" : m.picture.string()) + "\n";
  return text;
}

}  // namespace ferrox::replay
