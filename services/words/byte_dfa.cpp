/*
 * Compiles a word list into an Aho-Corasick automaton over bytes. The constructor maps bytes to
 * classes, builds a trie, then fills its missing transitions from failure states, so that a scan
 * takes one table step per byte and never backs up. The states are then renumbered and flattened
 * into one table, with the ids to report in a separate list.
 */
#include "services/words/byte_dfa.h"

#include <algorithm>
#include <deque>
#include <stdexcept>

namespace ferrox::words {

ByteDfa::ByteDfa(const std::vector<std::string>& words, const std::vector<uint32_t>& ids) {
  m_words = words;
  if (m_words.empty()) return;

  // Byte classes: one per byte value used in a word, class 0 for the rest.
  bool used[256] = {};
  for (const auto& w : m_words)
    for (unsigned char c : w) used[c] = true;
  uint32_t classes = 1;
  for (int b = 0; b < 256; ++b)
    if (used[b]) m_class[b] = static_cast<uint8_t>(classes++);
  // With all 256 byte values in use the count reaches 257, and the last class number would have
  // wrapped to 0 in a uint8_t.
  if (classes > 256) throw std::logic_error("byte classes overflow");
  m_stride = classes;

  // Trie with dense rows (-1 = no child), in creation order.
  std::vector<int32_t> child;
  std::vector<int32_t> word;  // word id ending at a node, -1 if none
  auto newNode = [&] {
    child.insert(child.end(), m_stride, -1);
    word.push_back(-1);
    return static_cast<int32_t>(word.size() - 1);
  };
  newNode();
  for (uint32_t id = 0; id < m_words.size(); ++id) {
    int32_t s = 0;
    for (unsigned char c : m_words[id]) {
      // An index, not a reference: newNode grows child and may move its storage.
      const size_t slot = static_cast<size_t>(s) * m_stride + m_class[c];
      if (child[slot] < 0) {
        const int32_t n = newNode();
        child[slot] = n;
      }
      s = child[static_cast<size_t>(s) * m_stride + m_class[c]];
    }
    word[s] = static_cast<int32_t>(id);
    m_maxLength = std::max(m_maxLength, m_words[id].size());
  }
  const size_t count = word.size();
  m_stateCount = count;

  // Breadth-first: failure links, complete transitions, output chains.
  std::vector<int32_t> fail(count, 0), dict(count, -1), order;
  order.reserve(count);
  std::deque<int32_t> queue;
  std::vector<int32_t> delta = child;
  for (uint32_t c = 0; c < m_stride; ++c) {
    int32_t& t = delta[c];
    if (t < 0) {
      t = 0;
    } else {
      queue.push_back(t);
    }
  }
  order.push_back(0);
  while (!queue.empty()) {
    const int32_t s = queue.front();
    queue.pop_front();
    order.push_back(s);
    // The failure state is the longest proper suffix that is also in the trie. It is shallower
    // than s, so its row is already complete and one lookup in it is enough.
    const int32_t f = fail[s];
    // Nearest suffix that is itself a word: with "he" and "she", the end of "she" links to the end
    // of "he", so both are output there.
    dict[s] = word[f] >= 0 ? f : dict[f];
    for (uint32_t c = 0; c < m_stride; ++c) {
      int32_t& t = delta[static_cast<size_t>(s) * m_stride + c];
      const int32_t viaFail = delta[static_cast<size_t>(f) * m_stride + c];
      if (t < 0) {
        t = viaFail;
      } else {
        fail[t] = viaFail;
        queue.push_back(t);
      }
    }
  }

  // Number states shallow-first, match states last.
  auto hasOutput = [&](int32_t s) { return word[s] >= 0 || dict[s] >= 0; };
  std::vector<uint32_t> number(count);
  uint32_t next = 0;
  for (int32_t s : order)
    if (!hasOutput(s)) number[s] = next++;
  const uint32_t firstMatch = next;
  std::vector<int32_t> matchStates;
  for (int32_t s : order)
    if (hasOutput(s)) {
      number[s] = next++;
      matchStates.push_back(s);
    }
  if (static_cast<uint64_t>(count) * m_stride >= (1ull << 32)) throw std::length_error("word list too large");
  // Entries are row offsets, not state numbers: with a stride of 4, state 3 is stored as 12. One
  // comparison with this offset tells a match state from the rest.
  m_firstMatch = firstMatch * m_stride;

  m_table.assign(count * m_stride, 0);
  for (size_t s = 0; s < count; ++s)
    for (uint32_t c = 0; c < m_stride; ++c)
      m_table[static_cast<size_t>(number[s]) * m_stride + c] = number[delta[s * m_stride + c]] * m_stride;

  m_outStart.reserve(matchStates.size() + 1);
  for (int32_t s : matchStates) {
    // The ids of the i-th match state run from m_outStart[i] up to m_outStart[i + 1]; the extra
    // entry after the loop closes the last range.
    m_outStart.push_back(static_cast<uint32_t>(m_outIds.size()));
    for (int32_t t = word[s] >= 0 ? s : dict[s]; t >= 0; t = dict[t]) m_outIds.push_back(ids[word[t]]);
  }
  m_outStart.push_back(static_cast<uint32_t>(m_outIds.size()));
}

size_t ByteDfa::MemoryBytes() const {
  return m_table.size() * sizeof(uint32_t) + sizeof(m_class) + (m_outStart.size() + m_outIds.size()) * sizeof(uint32_t);
}

}  // namespace ferrox::words
