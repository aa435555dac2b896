/*
 * Walks UTF-16 text through a library's word tree and records the position of each matched
 * character. WordsCheck does the walking; masking and word listing are both built on the map it
 * returns. The checker shares ownership of the tree it was built with, so a later rebuild of the
 * library does not change it.
 */
#include "client/account/words/content_check.h"

#include <algorithm>

#include "client/account/words/words_error.h"

namespace ferrox::account {

ContentCheck::ContentCheck(const WordsLibrary& library) {
  if (!library.Library) throw WordsError("敏感词库未初始化");
  Library = library.Library;
}

ContentCheck::ContentCheck(const WordsLibrary& library, std::optional<std::u16string> text) : ContentCheck(library) {
  if (!text) throw WordsError("检测文本不能为null");
  Text = std::move(text);
}

std::map<int, char16_t> ContentCheck::WordsCheck(const std::u16string& text) const {
  // Library is a public member, so it can have been cleared since the constructor checked it.
  if (!Library) throw WordsError("未设置敏感词库 词树");
  std::map<int, char16_t> result;
  std::vector<int> pending;
  const ItemTree* node = Library.get();
  const int n = static_cast<int>(text.size());
  int first = 0;
  int index = 0;
  while (index < n) {
    const ItemTree* next = node->FindChild(text[index]);
    if (next) {
      if (pending.empty()) first = index;
      pending.push_back(index);
      // An end node completes a match only when the next character cannot extend it. With "ab" and
      // "abcd" listed, "abx" matches at b, but in "abce" the c keeps the walk going, e fails, and
      // "ab" is not recorded. The n - 1 test must precede the read of text[index + 1].
      const bool complete = next->IsEnd ? (!next->HasChildren() || index == n - 1 || !next->FindChild(text[index + 1]))
                                        : !next->HasChildren();
      if (complete) {
        // Matches never overlap and come left to right: positions only grow.
        for (int p : pending) result.emplace_hint(result.end(), p, text[p]);
        pending.clear();
        node = Library.get();
      } else {
        node = next;
      }
      ++index;
      continue;
    }
    pending.clear();
    // At the root the character starts no word, so it is passed over. Deeper down it may itself
    // begin a word, so the walk restarts just after the failed start instead.
    if (node == Library.get()) {
      ++index;
    } else {
      node = Library.get();
      index = first + 1;
    }
  }
  return result;
}

std::u16string ContentCheck::SensitiveWordsReplace(const std::u16string& text, char16_t newChar) const {
  const auto found = WordsCheck(text);
  if (found.empty()) return text;
  std::u16string out = text;
  // Each hit overwrites one code unit, so the length and the other positions stay the same.
  for (const auto& [pos, c] : found) out[pos] = newChar;
  return out;
}

std::u16string ContentCheck::SensitiveWordsReplace(const WordsLibrary& library, const std::u16string& text,
                                                   char16_t newChar) {
  return ContentCheck(library, text).SensitiveWordsReplace(text, newChar);
}

std::u16string ContentCheck::SensitiveWordsReplace(char16_t newChar) const {
  if (!Text) throw WordsError("未设置检测文本");
  return SensitiveWordsReplace(*Text, newChar);
}

std::optional<std::vector<std::u16string>> ContentCheck::FindSensitiveWords(const std::u16string& text) const {
  const auto found = WordsCheck(text);
  if (found.empty()) return std::nullopt;
  std::vector<std::u16string> words;
  std::u16string current;
  int last = -2;
  auto flush = [&] {
    if (!current.empty() && std::find(words.begin(), words.end(), current) == words.end()) words.push_back(current);
    current.clear();
  };
  for (const auto& [pos, c] : found) {
    // A gap in the positions ends a word: hits at 2, 3 and 7 give one word of two characters and
    // one of a single character.
    if (pos != last + 1) flush();
    current.push_back(c);
    last = pos;
  }
  // The last run has no gap after it, so it is stored here.
  flush();
  return words;
}

std::optional<std::vector<std::u16string>> ContentCheck::FindSensitiveWords(const WordsLibrary& library,
                                                                            const std::u16string& text) {
  return ContentCheck(library, text).FindSensitiveWords();
}

std::optional<std::vector<std::u16string>> ContentCheck::FindSensitiveWords() const {
  if (!Text) throw WordsError("未设置检测文本");
  return FindSensitiveWords(*Text);
}

}  // namespace ferrox::account
