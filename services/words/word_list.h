#pragma once
// The service's word file: UTF-8, one word per line, '#' starts a comment
// line, surrounding spaces and CR are trimmed, blank lines skipped.

#include <string>
#include <vector>

namespace ferrox::words {

struct WordList {
  std::vector<std::string> words;
  /// Lines refused as invalid UTF-8 (1-based line numbers).
  std::vector<int> badLines;
};

/// Parses the text of a word file.
WordList ParseWordList(const std::string& text);

/// Reads and parses `path`; throws std::runtime_error when it cannot be read.
WordList LoadWordList(const std::string& path);

}  // namespace ferrox::words
