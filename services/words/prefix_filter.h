#pragma once
// Matcher for words of at least kKeyBytes bytes: every text position's first
// kKeyBytes bytes are hashed into a bitmap that fits in L2; only positions
// whose bit is set look the exact key up and compare the candidate words.
// Positions are independent, so the scan has no dependency chain between
// bytes. Finds every occurrence, overlapping ones included.

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace ferrox::words {

class PrefixFilter {
 public:
  static constexpr size_t kKeyBytes = 5;

  /// `words` all have at least kKeyBytes bytes, none repeated; a match of
  /// words[k] is reported with ids[k].
  PrefixFilter(const std::vector<std::string>& words, const std::vector<uint32_t>& ids);

  bool Empty() const { return m_wordCount == 0; }
  size_t MemoryBytes() const;

  /// Calls onMatch(end, id) for every occurrence, in text order.
  template <class F>
  void Scan(std::string_view text, F&& onMatch) const;

 private:
  static constexpr uint64_t kKeyMask = (1ull << (8 * kKeyBytes)) - 1;
  struct Slot {
    uint64_t key;    // kKeyBytes bytes, little-endian
    uint32_t start;  // into m_candidates
    uint32_t count;  // 0 = empty slot
  };
  struct Candidate {
    uint32_t offset;  // into m_pool
    uint32_t length;
    uint32_t id;
  };

  uint32_t Bit(uint64_t key) const { return static_cast<uint32_t>((key * 0x9E3779B97F4A7C15ull) >> m_shift); }
  template <class F>
  void Verify(const char* p, size_t n, size_t i, uint64_t key, F& onMatch) const;

  size_t m_wordCount = 0;
  uint32_t m_shift = 64;
  std::vector<uint64_t> m_bitmap;
  std::vector<Slot> m_slots;  // open addressing, power-of-two size
  uint64_t m_slotMask = 0;
  std::vector<Candidate> m_candidates;
  std::string m_pool;
};

template <class F>
void PrefixFilter::Verify(const char* p, size_t n, size_t i, uint64_t key, F& onMatch) const {
  for (uint64_t s = (key * 0xC2B2AE3D27D4EB4Full) >> 17 & m_slotMask;; s = (s + 1) & m_slotMask) {
    const Slot& slot = m_slots[s];
    if (slot.count == 0) return;
    if (slot.key != key) continue;
    for (uint32_t k = slot.start; k < slot.start + slot.count; ++k) {
      const Candidate& c = m_candidates[k];
      if (i + c.length <= n &&
          std::memcmp(p + i + kKeyBytes, m_pool.data() + c.offset + kKeyBytes, c.length - kKeyBytes) == 0)
        onMatch(i + c.length, c.id);
    }
    return;
  }
}

template <class F>
void PrefixFilter::Scan(std::string_view text, F&& onMatch) const {
  if (m_wordCount == 0 || text.size() < kKeyBytes) return;
  const char* p = text.data();
  const size_t n = text.size();
  const uint64_t* bitmap = m_bitmap.data();
  auto test = [&](size_t i, uint64_t key) {
    const uint32_t b = Bit(key);
    if ((bitmap[b >> 6] >> (b & 63)) & 1) [[unlikely]]
      Verify(p, n, i, key, onMatch);
  };
  size_t i = 0;
  // One 8-byte load serves the keys at four consecutive positions.
  for (; i + 8 <= n; i += 4) {
    uint64_t w;
    std::memcpy(&w, p + i, 8);
    test(i, w & kKeyMask);
    test(i + 1, (w >> 8) & kKeyMask);
    test(i + 2, (w >> 16) & kKeyMask);
    test(i + 3, w >> 24);
  }
  for (; i + kKeyBytes <= n; ++i) {
    uint64_t w = 0;
    std::memcpy(&w, p + i, kKeyBytes);
    test(i, w);
  }
}

}  // namespace ferrox::words
