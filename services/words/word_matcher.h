#pragma once
// Multi-word matcher of the word-check service. It finds every occurrence of
// every listed word, overlapping ones included, exact and case-sensitive.
// Words and text are UTF-8; a valid UTF-8 word can only match at character
// boundaries of valid UTF-8 text, so byte matching equals character matching.
//
// Words of five bytes or more (two CJK characters, five ASCII letters) go to
// a hashed prefix filter whose scan has no dependency between positions;
// shorter words go to an Aho-Corasick DFA, which stays small because they
// are short. Immutable once built, so one matcher serves any number of threads.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "services/words/byte_dfa.h"
#include "services/words/prefix_filter.h"

namespace ferrox::words {

class WordMatcher {
 public:
  /// Empty and repeated words are dropped; ids follow the order of first
  /// appearance in `words`.
  explicit WordMatcher(const std::vector<std::string>& words);

  size_t WordCount() const { return m_words.size(); }
  const std::string& Word(uint32_t id) const { return m_words[id]; }
  /// Bytes held by the filter, the DFA and the word list.
  size_t MemoryBytes() const;
  /// States of the DFA of short words.
  size_t StateCount() const { return m_short.StateCount(); }

  /// Calls onMatch(end, id) for every occurrence, `end` one past its last
  /// byte; not in text order.
  template <class F>
  void Scan(std::string_view text, F&& onMatch) const {
    if (!m_long.Empty()) m_long.Scan(text, onMatch);
    if (!m_short.Empty()) m_short.Scan(text, onMatch);
  }

  /// Ids of all occurrences (unordered), appended to `ids`.
  void Collect(std::string_view text, std::vector<uint32_t>& ids) const {
    Scan(text, [&](size_t, uint32_t id) { ids.push_back(id); });
  }
  /// Number of occurrences of all words.
  uint64_t CountAll(std::string_view text) const;

 private:
  static std::vector<std::string> Distinct(const std::vector<std::string>& words);
  static std::pair<std::vector<std::string>, std::vector<uint32_t>> Select(const std::vector<std::string>& words,
                                                                           bool longWords);

  std::vector<std::string> m_words;
  PrefixFilter m_long;
  ByteDfa m_short;
};

}  // namespace ferrox::words
