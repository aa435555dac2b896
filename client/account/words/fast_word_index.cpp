/*
 * Finds listed words by testing per-character bit tables before touching the hash set. Init
 * records at which positions a character occurs, which lengths follow a first character and which
 * characters end a word. HasBadWord reads these in rising order of cost and looks up only
 * candidates that pass them all. Init only ever adds bits and words, and before it has run the
 * zeroed tables match nothing.
 */
#include "client/account/words/fast_word_index.h"

#include <algorithm>

#include "client/account/words/utf.h"

namespace ferrox::account {

FastWordIndex::FastWordIndex() : m_fastCheck(kTableSize, 0), m_fastLength(kTableSize, 0) {}

void FastWordIndex::Init(const std::vector<std::u16string>& badwords, const std::function<void()>& Callback) {
  for (const auto& word : badwords) {
    if (word.empty()) continue;
    // A word holding U+FFFF could never be found; leave the tables untouched.
    if (word.find(char16_t{0xFFFF}) != std::u16string::npos) continue;
    const int length = static_cast<int>(word.size());
    m_maxWordLength = std::max(m_maxWordLength, length);
    m_minWordLength = std::min(m_minWordLength, length);
    // Bit i means the character occurs at position i of some word; positions from 7 up share bit
    // 7.
    for (int i = 0; i < length; ++i) m_fastCheck[word[i]] |= static_cast<uint8_t>(1u << std::min(i, 7));
    if (length == 1) {
      m_charCheck.set(word[0]);
      continue;
    }
    // Length 2 sets bit 0, length 3 bit 1, and lengths of 9 or more share bit 7.
    m_fastLength[word[0]] |= static_cast<uint8_t>(1u << std::min(7, length - 2));
    m_endCheck.set(word.back());
    m_hash.insert(word);
  }
  m_isInit = true;
  if (Callback) Callback();
}

std::vector<std::u16string> FastWordIndex::HasBadWord(std::u16string_view text) const {
  std::vector<std::u16string> found;
  const size_t n = text.size();
  size_t index = 0;
  while (index < n) {
    if (index > 0 || !(FastCheck(text[index]) & 1)) {
      // Moves at least one character on when index > 0, even from a word start.
      while (index != n - 1) {
        ++index;
        if (FastCheck(text[index]) & 1) break;
      }
    }
    const char16_t begin = text[index];
    if (m_minWordLength == 1 && CharCheck(begin)) found.emplace_back(1, begin);

    // Counts how far to jump: one, plus the characters seen that start no word. For the word "ab"
    // in "abab" the jump is 2, the search loop then steps to index 3, and "ab" is listed once.
    size_t count = 1;
    // The second bound keeps index + j inside the text.
    const size_t limit = std::min(static_cast<size_t>(std::max(m_maxWordLength, 0)), n - index - 1);
    for (size_t j = 1; j <= limit; ++j) {
      const char16_t current = text[index + j];
      const uint8_t bits = FastCheck(current);
      if (!(bits & 1)) ++count;
      // No listed word has this character at position j, so no longer candidate from this start
      // can match.
      if (!(bits & (1u << std::min<size_t>(j, 7)))) break;
      if (static_cast<int>(j + 1) >= m_minWordLength && (FastLength(begin) & (1u << std::min<size_t>(j - 1, 7))) &&
          EndCheck(current)) {
        const std::u16string_view candidate = text.substr(index, j + 1);
        // The set has the final say, since the shared top bits and mixed words can let unlisted
        // candidates through.
        if (m_hash.find(candidate) != m_hash.end()) found.emplace_back(candidate);
      }
    }
    index += count;
  }
  return found;
}

void FastWordIndex::InitUtf8(const std::vector<std::string>& badwords, const std::function<void()>& Callback) {
  std::vector<std::u16string> words;
  words.reserve(badwords.size());
  // Every word is converted before Init runs, so an invalid one throws with the index unchanged.
  for (const auto& w : badwords) words.push_back(Utf8ToUtf16(w));
  Init(words, Callback);
}

std::vector<std::string> FastWordIndex::HasBadWordUtf8(std::string_view text) const {
  std::vector<std::string> out;
  for (const auto& w : HasBadWord(Utf8ToUtf16(text))) out.push_back(Utf16ToUtf8(w));
  return out;
}

size_t FastWordIndex::MemoryBytes() const {
  size_t bytes = m_fastCheck.size() + m_fastLength.size() + sizeof(m_charCheck) + sizeof(m_endCheck);
  bytes += m_hash.bucket_count() * sizeof(void*);
  for (const auto& w : m_hash) bytes += sizeof(w) + 2 * sizeof(void*) + w.capacity() * sizeof(char16_t);
  return bytes;
}

}  // namespace ferrox::account
