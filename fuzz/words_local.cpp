// Fuzz target for the local word matchers on raw UTF-16 code units (U+FFFF
// and lone surrogates included). Input: little-endian code units; the words
// (split at U+000A) come before the first U+0000, the text after it.
// Checks: every reported word is listed and occurs in the text, every tree
// position is inside the text, and the sealed tree answers like a plain walk.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "client/account/words/content_check.h"
#include "client/account/words/fast_word_index.h"
#include "client/account/words/words_library.h"

namespace {

using ferrox::account::ContentCheck;
using ferrox::account::FastWordIndex;
using ferrox::account::ItemTree;
using ferrox::account::WordsLibrary;

void Require(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 16384) return 0;
  std::u16string units;
  for (size_t i = 0; i + 1 < size; i += 2) units.push_back(static_cast<char16_t>(data[i] | data[i + 1] << 8));
  const size_t split = units.find(u'\0');
  const std::u16string list = units.substr(0, split);
  const std::u16string text = split == std::u16string::npos ? std::u16string() : units.substr(split + 1);
  std::vector<std::u16string> words;
  for (size_t from = 0;;) {
    const size_t nl = list.find(u'\n', from);
    words.push_back(list.substr(from, nl - from));
    if (nl == std::u16string::npos) break;
    from = nl + 1;
  }

  FastWordIndex index;
  index.Init(words);
  const std::unordered_set<std::u16string> listed(words.begin(), words.end());
  for (const auto& w : index.HasBadWord(text)) Require(listed.count(w) && text.find(w) != std::u16string::npos);

  const WordsLibrary library(words);
  const ContentCheck sealed(library);
  ContentCheck plain(library);
  auto root = std::make_shared<ItemTree>();
  root->Child = WordsLibrary::CreateTree(words);
  plain.Library = root;
  const auto found = sealed.WordsCheck(text);
  for (const auto& [pos, c] : found) Require(pos >= 0 && static_cast<size_t>(pos) < text.size() && text[pos] == c);
  Require(found == plain.WordsCheck(text));
  if (const auto grouped = sealed.FindSensitiveWords(text))
    for (const auto& w : *grouped) Require(!w.empty() && text.find(w) != std::u16string::npos);
  return 0;
}
