#pragma once
// Finds the positions of listed words with a word tree, masks them, and
// groups them into words. Follows the longest match; a shorter word that is a
// prefix of a longer one is lost when the text leaves the longer word, and
// matches never overlap. Misuse throws WordsError with the messages below.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/account/words/item_tree.h"
#include "client/account/words/words_library.h"

namespace ferrox::account {

class ContentCheck {
 public:
  /// Throws "敏感词库未初始化" when `library` has no tree.
  explicit ContentCheck(const WordsLibrary& library);
  /// As above, then throws "检测文本不能为null" when `text` is absent.
  ContentCheck(const WordsLibrary& library, std::optional<std::u16string> text);

  /// Every position covered by a found word, with its character.
  /// Throws "未设置敏感词库 词树" without a tree.
  std::map<int, char16_t> WordsCheck(const std::u16string& text) const;

  /// `text` with every found position replaced by `newChar`.
  std::u16string SensitiveWordsReplace(const std::u16string& text, char16_t newChar) const;
  static std::u16string SensitiveWordsReplace(const WordsLibrary& library, const std::u16string& text,
                                              char16_t newChar);
  /// Works on Text; throws "未设置检测文本" when it is absent.
  std::u16string SensitiveWordsReplace(char16_t newChar) const;

  /// Distinct found words in first-seen order (touching words come out as
  /// one); none when nothing is found.
  std::optional<std::vector<std::u16string>> FindSensitiveWords(const std::u16string& text) const;
  static std::optional<std::vector<std::u16string>> FindSensitiveWords(const WordsLibrary& library,
                                                                       const std::u16string& text);
  /// Works on Text; throws "未设置检测文本" when it is absent.
  std::optional<std::vector<std::u16string>> FindSensitiveWords() const;

  std::shared_ptr<const ItemTree> Library;
  std::optional<std::u16string> Text;
};

}  // namespace ferrox::account
