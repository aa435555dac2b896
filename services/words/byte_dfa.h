#pragma once
// An Aho-Corasick automaton compiled to a dense DFA over byte classes: every
// occurrence of every word, overlapping ones included. The word matcher uses
// it for the words too short for its prefix filter.
//
// Layout for speed: states are numbered shallow-first (the hot states of a
// scan sit together), states with a match are numbered last so one compare
// tells whether anything ended here, and transitions are stored premultiplied
// by the row width. Long texts are scanned as several interleaved lanes so
// the table loads of independent lanes overlap. Immutable once built, so one
// matcher serves any number of threads.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ferrox::words {

class ByteDfa {
 public:
  /// Builds the automaton for `words` (none empty, no repeats); a match of
  /// words[k] is reported with ids[k].
  ByteDfa(const std::vector<std::string>& words, const std::vector<uint32_t>& ids);

  bool Empty() const { return m_words.empty(); }
  size_t StateCount() const { return m_stateCount; }
  /// Bytes of the transition table, class map and output lists.
  size_t MemoryBytes() const;

  /// Calls onMatch(end, id) for every occurrence, `end` one past its last
  /// byte. Lanes of long texts report out of text order.
  template <class F>
  void Scan(std::string_view text, F&& onMatch) const;

 private:
  static constexpr int kLanes = 8;
  static constexpr size_t kMinLaneBytes = 4096;

  template <class F>
  void Report(uint32_t state, size_t end, F& onMatch) const {
    const uint32_t row = (state - m_firstMatch) / m_stride;
    for (uint32_t k = m_outStart[row]; k < m_outStart[row + 1]; ++k) onMatch(end, m_outIds[k]);
  }
  /// Runs one lane over [from, to) starting in `state`; reports when `report`.
  template <class F>
  uint32_t Run(const uint8_t* p, size_t from, size_t to, uint32_t state, F& onMatch) const;

  std::vector<std::string> m_words;
  std::vector<uint32_t> m_table;  // [state * stride + class] = next state * stride
  uint8_t m_class[256] = {};
  uint32_t m_stride = 1;
  uint32_t m_firstMatch = 0;  // premultiplied: states >= this have outputs
  size_t m_stateCount = 0;
  size_t m_maxLength = 0;
  std::vector<uint32_t> m_outStart;  // per match state, into m_outIds
  std::vector<uint32_t> m_outIds;
};

template <class F>
uint32_t ByteDfa::Run(const uint8_t* p, size_t from, size_t to, uint32_t state, F& onMatch) const {
  const uint32_t* table = m_table.data();
  for (size_t i = from; i < to; ++i) {
    state = table[state + m_class[p[i]]];
    if (state >= m_firstMatch) [[unlikely]]
      Report(state, i + 1, onMatch);
  }
  return state;
}

template <class F>
void ByteDfa::Scan(std::string_view text, F&& onMatch) const {
  if (m_words.empty()) return;
  const auto* p = reinterpret_cast<const uint8_t*>(text.data());
  const size_t n = text.size();
  if (n < kLanes * kMinLaneBytes) {
    Run(p, 0, n, 0, onMatch);
    return;
  }
  // Lane k owns the matches ending in [k*len, (k+1)*len); it starts m_maxLength
  // bytes early from the root, which is enough to reach the true state.
  auto none = [](size_t, uint32_t) {};
  const size_t len = n / kLanes;
  uint32_t state[kLanes];
  size_t pos[kLanes];
  for (int k = 0; k < kLanes; ++k) {
    const size_t begin = k * len;
    const size_t warm = begin >= m_maxLength ? begin - m_maxLength : 0;
    state[k] = Run(p, warm, begin, 0, none);
    pos[k] = begin;
  }
  const uint32_t* table = m_table.data();
  for (size_t i = 0; i < len; ++i) {
    for (int k = 0; k < kLanes; ++k) state[k] = table[state[k] + m_class[p[pos[k] + i]]];
    for (int k = 0; k < kLanes; ++k)
      if (state[k] >= m_firstMatch) [[unlikely]]
        Report(state[k], pos[k] + i + 1, onMatch);
  }
  Run(p, kLanes * len, n, state[kLanes - 1], onMatch);
}

}  // namespace ferrox::words
