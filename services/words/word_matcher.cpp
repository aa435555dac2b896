/*
 * Prepares the word list for the two engines that search it. The constructor removes empty and
 * repeated words, then splits the rest by byte length between the prefix filter and the DFA. Both
 * halves keep ids that index the one shared list, so a match from either can be turned back into
 * its word.
 */
#include "services/words/word_matcher.h"

#include <unordered_set>

namespace ferrox::words {

// The set holds views into the caller's strings, which stay put while `out` grows.
std::vector<std::string> WordMatcher::Distinct(const std::vector<std::string>& words) {
  std::vector<std::string> out;
  std::unordered_set<std::string_view> seen;
  out.reserve(words.size());
  for (const auto& w : words)
    if (!w.empty() && seen.insert(w).second) out.push_back(w);
  return out;
}

std::pair<std::vector<std::string>, std::vector<uint32_t>> WordMatcher::Select(const std::vector<std::string>& words,
                                                                               bool longWords) {
  std::pair<std::vector<std::string>, std::vector<uint32_t>> part;
  // The length is in bytes: "abcd" goes to the short part and "abcde" to the long one, each with
  // its index in `words` as id.
  for (uint32_t id = 0; id < words.size(); ++id)
    if ((words[id].size() >= PrefixFilter::kKeyBytes) == longWords) {
      part.first.push_back(words[id]);
      part.second.push_back(id);
    }
  return part;
}

// The initialisers rely on m_words being declared before m_long and m_short, since both are built
// from it.
WordMatcher::WordMatcher(const std::vector<std::string>& words)
    : m_words(Distinct(words)),
      m_long(Select(m_words, true).first, Select(m_words, true).second),
      m_short(Select(m_words, false).first, Select(m_words, false).second) {}

size_t WordMatcher::MemoryBytes() const {
  size_t bytes = m_long.MemoryBytes() + m_short.MemoryBytes();
  for (const auto& w : m_words) bytes += sizeof(w) + w.capacity();
  return bytes;
}

uint64_t WordMatcher::CountAll(std::string_view text) const {
  uint64_t total = 0;
  Scan(text, [&](size_t, uint32_t) { ++total; });
  return total;
}

}  // namespace ferrox::words
