#include "services/words/prefix_filter.h"

#include <algorithm>
#include <bit>
#include <numeric>

namespace ferrox::words {

PrefixFilter::PrefixFilter(const std::vector<std::string>& words, const std::vector<uint32_t>& ids) {
  m_wordCount = words.size();
  if (words.empty()) return;
  auto keyOf = [](const std::string& w) {
    uint64_t k = 0;
    std::memcpy(&k, w.data(), kKeyBytes);
    return k;
  };
  // About 64 bits per key: one position in a hundred passes falsely, and the
  // bitmap of a ten-thousand-word list (128 KiB) stays in L2. Smaller maps
  // verify too often; larger ones, or two bits per key, measured slower.
  const uint64_t wantBits = std::max<uint64_t>(1u << 16, std::bit_ceil(words.size() * 64));
  const uint32_t bits = std::min<uint32_t>(26, static_cast<uint32_t>(std::countr_zero(wantBits)));
  m_shift = 64 - bits;
  m_bitmap.assign((1ull << bits) / 64, 0);

  std::vector<size_t> order(words.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return keyOf(words[a]) < keyOf(words[b]); });

  const uint64_t slots = std::bit_ceil(std::max<uint64_t>(16, words.size() * 2));
  m_slots.assign(slots, Slot{0, 0, 0});
  m_slotMask = slots - 1;
  for (size_t k = 0; k < order.size();) {
    const uint64_t key = keyOf(words[order[k]]);
    const uint32_t start = static_cast<uint32_t>(m_candidates.size());
    for (; k < order.size() && keyOf(words[order[k]]) == key; ++k) {
      const std::string& w = words[order[k]];
      m_candidates.push_back({static_cast<uint32_t>(m_pool.size()), static_cast<uint32_t>(w.size()), ids[order[k]]});
      m_pool += w;
    }
    const uint32_t b = Bit(key);
    m_bitmap[b >> 6] |= 1ull << (b & 63);
    uint64_t s = (key * 0xC2B2AE3D27D4EB4Full) >> 17 & m_slotMask;
    while (m_slots[s].count != 0) s = (s + 1) & m_slotMask;
    m_slots[s] = Slot{key, start, static_cast<uint32_t>(m_candidates.size()) - start};
  }
}

size_t PrefixFilter::MemoryBytes() const {
  return m_bitmap.size() * 8 + m_slots.size() * sizeof(Slot) + m_candidates.size() * sizeof(Candidate) + m_pool.size();
}

}  // namespace ferrox::words
