#pragma once
// The fast prefilter index of the sensitive-word filter: per-character bit
// tables that let most text positions be rejected with one table read, plus
// the set of words of two or more characters. Its scan has documented
// quirks (it skips a character after each word start and lists repeats);
// callers rely on them, so they are kept.
//
// Tables have 65,535 entries; U+FFFF is outside them and is treated as a
// character that never starts or continues a word.

#include <bitset>
#include <climits>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace ferrox::account {

class FastWordIndex {
 public:
  static constexpr size_t kTableSize = 0xFFFF;

  FastWordIndex();

  /// Adds `badwords` to the index (a second list adds to the first), sets
  /// IsInit, then calls `Callback` if given. Words holding U+FFFF are skipped.
  void Init(const std::vector<std::u16string>& badwords, const std::function<void()>& Callback = {});
  /// Does nothing; kept for callers that initialise in two steps.
  void Init() {}

  /// Listed words found in `text`, in scan order, repeats possible.
  /// Cost: one table read per rejected position.
  std::vector<std::u16string> HasBadWord(std::u16string_view text) const;

  /// The same on UTF-8 text, converted at the edge; throws WordsError when a
  /// word or the text is not valid UTF-8.
  void InitUtf8(const std::vector<std::string>& badwords, const std::function<void()>& Callback = {});
  std::vector<std::string> HasBadWordUtf8(std::string_view text) const;

  bool IsInit() const { return m_isInit; }
  int maxWordLength() const { return m_maxWordLength; }
  int minWordLength() const { return m_minWordLength; }
  /// Bytes held by the tables and the word set (approximate for the set).
  size_t MemoryBytes() const;

 private:
  struct ViewHash {
    using is_transparent = void;
    size_t operator()(std::u16string_view s) const { return std::hash<std::u16string_view>{}(s); }
  };

  uint8_t FastCheck(char16_t c) const { return c < kTableSize ? m_fastCheck[c] : 0; }
  uint8_t FastLength(char16_t c) const { return c < kTableSize ? m_fastLength[c] : 0; }
  bool CharCheck(char16_t c) const { return c < kTableSize && m_charCheck[c]; }
  bool EndCheck(char16_t c) const { return c < kTableSize && m_endCheck[c]; }

  std::unordered_set<std::u16string, ViewHash, std::equal_to<>> m_hash;
  std::vector<uint8_t> m_fastCheck;
  std::vector<uint8_t> m_fastLength;
  std::bitset<kTableSize> m_charCheck;
  std::bitset<kTableSize> m_endCheck;
  int m_maxWordLength = 0;
  int m_minWordLength = INT_MAX;
  bool m_isInit = false;
};

}  // namespace ferrox::account
