/*
 * Word lists are built into a character tree by WordsLibrary, and ContentCheck walks a text
 * through that tree to report, mask or group the positions it matched. The tables fix the exact
 * scan, including words it passes over, so a faster search must give the same answers. Other tests
 * cover the error messages, libraries that load their own words, the shape of the tree, and
 * agreement between the indexed and the plain search.
 */
#include "client/account/words/content_check.h"

#include <gtest/gtest.h>

#include "client/account/words/words_error.h"

namespace ferrox::account {
namespace {

using Words = std::vector<std::u16string>;
using Positions = std::vector<int>;

// A map iterates in ascending key order, so the result compares directly with a sorted list of
// positions.
Positions Keys(const std::map<int, char16_t>& m) {
  Positions p;
  for (const auto& [k, v] : m) p.push_back(k);
  return p;
}

// Positions are zero-based indexes of UTF-16 units in the text, and masking replaces units one for
// one, so masked is as long as text.
struct TreeCase {
  const char* name;
  Words list;
  std::u16string text;
  Positions positions;
  std::u16string masked;
};

class ContentCheckTable : public testing::TestWithParam<TreeCase> {};

TEST_P(ContentCheckTable, FindsAndMasksPositions) {
  const auto& c = GetParam();
  WordsLibrary library(c.list);
  ContentCheck check(library);
  const auto found = check.WordsCheck(c.text);
  EXPECT_EQ(Keys(found), c.positions);
  for (const auto& [pos, ch] : found) EXPECT_EQ(ch, c.text[pos]);
  EXPECT_EQ(check.SensitiveWordsReplace(c.text, u'*'), c.masked);
}

// In "abcx" the scan passes the end of "ab" to follow "abcd", then fails at x and reports nothing;
// in "abx" it leaves the tree right at the end of "ab" and reports 0 and 1. In "abc" the match
// "ab" uses up the b, so "bc" cannot start there.
INSTANTIATE_TEST_SUITE_P(Table, ContentCheckTable,
                         testing::Values(
                             // The scan resumes at 'b' after 'abc' is abandoned.
                             TreeCase{"resume after abandoned", {u"abc", u"bd"}, u"abd", {1, 2}, u"a**"},
                             // The prefix word is lost when the text follows the longer word and leaves it.
                             TreeCase{"prefix word lost", {u"ab", u"abcd"}, u"abcx", {}, u"abcx"},
                             TreeCase{"prefix word kept", {u"ab", u"abcd"}, u"abx", {0, 1}, u"**x"},
                             TreeCase{"longest followed", {u"ab", u"abcd"}, u"abcd", {0, 1, 2, 3}, u"****"},
                             TreeCase{"prefix word at text end", {u"ab", u"abcd"}, u"ab", {0, 1}, u"**"},
                             TreeCase{"touching words", {u"ab", u"cd"}, u"abcd", {0, 1, 2, 3}, u"****"},
                             TreeCase{"no overlap", {u"ab", u"bc"}, u"abc", {0, 1}, u"**c"},
                             TreeCase{"clean text unchanged", {u"敏感"}, u"你好", {}, u"你好"},
                             TreeCase{"cjk", {u"敏感", u"敏感词"}, u"有敏感词吗", {1, 2, 3}, u"有***吗"},
                             TreeCase{"shared first character", {u"ax", u"ay"}, u"ay", {0, 1}, u"**"},
                             TreeCase{"empty list", {}, u"abc", {}, u"abc"},
                             TreeCase{"only empty words", {u"", u""}, u"abc", {}, u"abc"},
                             TreeCase{"empty text", {u"ab"}, u"", {}, u""}),
                         [](const testing::TestParamInfo<TreeCase>& info) {
                           // Googletest does not accept spaces in test names, so "touching words"
                           // becomes touching_words. Row names must still differ after this
                           // replacement.
                           std::string n = info.param.name;
                           for (auto& ch : n)
                             if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return n;
                         });

struct GroupCase {
  Words list;
  std::u16string text;
  std::optional<Words> expected;
};

TEST(ContentCheck, FindSensitiveWordsGroupsConsecutivePositions) {
  // Grouping works on positions, not on listed words: "ab" and "cd" side by side cover 0 to 3 and
  // come out as "abcd", which is not in the list. A gap splits the groups, equal groups are
  // returned once, and no match gives nullopt rather than an empty list.
  const GroupCase cases[] = {
      {{u"ab", u"cd"}, u"abcd", Words{u"abcd"}},
      {{u"ab", u"cd"}, u"ab cd", Words{u"ab", u"cd"}},
      {{u"ab"}, u"ab-ab-ab", Words{u"ab"}},
      {{u"ab"}, u"xyz", std::nullopt},
      {{}, u"ab", std::nullopt},
  };
  for (const auto& c : cases) {
    WordsLibrary library(c.list);
    EXPECT_EQ(ContentCheck::FindSensitiveWords(library, c.text), c.expected);
  }
}

TEST(ContentCheck, ChecksUseTheirTextOrFailWithItsMessage) {
  WordsLibrary library(Words{u"ab"});
  ContentCheck withText(library, std::u16string(u"xaby"));
  EXPECT_EQ(withText.SensitiveWordsReplace(u'#'), u"x##y");
  EXPECT_EQ(withText.FindSensitiveWords(), Words{u"ab"});
  EXPECT_EQ(ContentCheck::SensitiveWordsReplace(library, u"abab", u'-'), u"----");

  ContentCheck noText(library);
  // Returns the message of a WordsError, or a fixed text when nothing was thrown, so a missing
  // exception shows up as a mismatch. Other exception types pass through and fail the test.
  auto message = [](auto&& fn) {
    try {
      fn();
    } catch (const WordsError& e) { return std::string(e.what()); }
    return std::string("no error");
  };
  // Leaving the text out is accepted at construction and fails only when a check needs it; passing
  // nullopt explicitly, as below, already fails in the constructor.
  EXPECT_EQ(message([&] { noText.SensitiveWordsReplace(u'*'); }), "未设置检测文本");
  EXPECT_EQ(message([&] { noText.FindSensitiveWords(); }), "未设置检测文本");
  EXPECT_EQ(message([&] { ContentCheck(library, std::nullopt); }), "检测文本不能为null");

  struct Unbuilt : WordsLibrary {
    Unbuilt() : WordsLibrary(DeferBuild{}) {}
  } unbuilt;
  EXPECT_EQ(message([&] { ContentCheck{unbuilt}; }), "敏感词库未初始化");
  noText.Library.reset();
  // The text is supplied here, so the missing tree is the only thing left to report.
  EXPECT_EQ(message([&] { noText.WordsCheck(u"ab"); }), "未设置敏感词库 词树");
}

TEST(WordsLibrary, DerivedLibraryFillsWordsInItsHook) {
  struct Loaded : WordsLibrary {
    // Build runs in the derived constructor because a virtual call made while the base is being
    // constructed would not reach this LoadWords.
    Loaded() : WordsLibrary(DeferBuild{}) { Build(); }
    void LoadWords() override { Words = std::vector<std::u16string>{u"bad"}; }
  } loaded;
  EXPECT_EQ(ContentCheck::FindSensitiveWords(loaded, u"so bad"), Words{u"bad"});

  WordsLibrary none;  // no words: one empty word, a root without children
  ASSERT_TRUE(none.Words.has_value());
  EXPECT_EQ(*none.Words, Words{u""});
  EXPECT_FALSE(none.Library->HasChildren());
}

TEST(WordsLibrary, TreeSharesPrefixesInInsertionOrder) {
  // "abd" hangs its d under the b that "ab" already created, and that b keeps its end mark. "b" is
  // a word of one character, so its root node is itself an end.
  const auto roots = WordsLibrary::CreateTree(Words{u"ab", u"ac", u"b", u"abd"});
  ASSERT_EQ(roots.size(), 2u);
  EXPECT_EQ(roots[0]->Item, u'a');
  ASSERT_EQ(roots[0]->Child.size(), 2u);
  EXPECT_EQ(roots[0]->Child[0]->Item, u'b');
  EXPECT_TRUE(roots[0]->Child[0]->IsEnd);
  EXPECT_EQ(roots[0]->Child[0]->Child[0]->Item, u'd');
  EXPECT_EQ(roots[0]->Child[1]->Item, u'c');
  EXPECT_TRUE(roots[1]->IsEnd);
  EXPECT_TRUE(WordsLibrary::CreateTree(std::nullopt).empty());
}

// Nodes with many children are searched through the sealed index; the
// answers must equal the plain first-match walk of an unsealed tree.
TEST(ContentCheck, SealedTreeAnswersLikeTheLinearWalk) {
  for (const int wide : {64, 1100}) {  // a sorted index, then a direct table at the root
    std::vector<std::u16string> words;
    for (char16_t c = u'a'; c <= u'z'; ++c) words.push_back(std::u16string{c, char16_t(c + 1)});
    for (int k = 0; k < wide; ++k) words.push_back(std::u16string{char16_t(0x4E00 + k), u'x', u'y'});
    WordsLibrary sealed(words);
    auto plainRoot = std::make_shared<ItemTree>();
    plainRoot->Child = WordsLibrary::CreateTree(words);
    ContentCheck fast(sealed);
    ContentCheck plain(sealed);
    // Only the tree is swapped, so both checks run the same scan and differ just in how children
    // are looked up.
    plain.Library = plainRoot;
    std::u16string text;
    // The text mixes hits and misses: with 64 wide words the remainder runs from 0 to 79, and 64
    // to 79 are first characters outside the list.
    for (int i = 0; i < 3000; ++i)
      text.push_back(i % 7 == 0 ? char16_t(0x4E00 + i % (wide + 16)) : char16_t(u'a' + (i * 31) % 28));
    text += std::u16string{char16_t(0x4E00 + wide - 1), u'x', u'y'};
    const auto found = fast.WordsCheck(text);
    EXPECT_EQ(found, plain.WordsCheck(text)) << wide;
    // Two empty results would also be equal, so this makes sure the comparison covered real
    // matches.
    EXPECT_FALSE(found.empty());
    EXPECT_EQ(found.count(static_cast<int>(text.size()) - 1), 1u) << wide;
  }
}

}  // namespace
}  // namespace ferrox::account
