/*
 * FastWordIndex takes word lists through Init and returns the listed words that its scan finds in
 * a text. The scan steps over some characters without testing them as word starts, and the table
 * records what is missed as well as what is found. The remaining tests cover repeated Init calls,
 * the UTF-8 entry points and the memory bound.
 */
#include "client/account/words/fast_word_index.h"

#include <gtest/gtest.h>

#include "client/account/words/words_error.h"

namespace ferrox::account {
namespace {

using Words = std::vector<std::u16string>;

struct ScanCase {
  const char* name;
  Words list;
  std::u16string text;
  Words expected;
};

class FastWordIndexScan : public testing::TestWithParam<ScanCase> {};

TEST_P(FastWordIndexScan, FindsDocumentedWords) {
  const auto& c = GetParam();
  // Each row needs a new index, because Init adds to the words already held.
  FastWordIndex index;
  index.Init(c.list);
  EXPECT_EQ(index.HasBadWord(c.text), c.expected);
}

const std::u16string kWithFFFF = std::u16string(u"a") + char16_t{0xFFFF} + u"b";

// In "x yz" the y is stepped over after the skipped space, so only x is reported; the second space
// in "x  yz" takes up that step and "yz" is found. A scan that found more words would fail these
// rows.
INSTANTIATE_TEST_SUITE_P(
    Table, FastWordIndexScan,
    testing::Values(ScanCase{"word after non-starts", {u"ab"}, u"xxab", {u"ab"}},
                    // After a match the scan moves past the second 'a' before testing for a start.
                    ScanCase{"repeat skipped", {u"ab"}, u"abab", {u"ab"}},
                    ScanCase{"one-character word", {u"x"}, u"axa", {u"x"}}, ScanCase{"empty text", {u"ab"}, u"", {}},
                    ScanCase{"empty list", {}, u"abc", {}}, ScanCase{"clean", {u"ab", u"敏感"}, u"hello 世界", {}},
                    ScanCase{"cjk word", {u"敏感"}, u"这是敏感词", {u"敏感"}},
                    ScanCase{"nested words in scan order", {u"ab", u"abc"}, u"abcd", {u"ab", u"abc"}},
                    // One-character words are only reported while the shortest word has length 1.
                    ScanCase{"one-char plus longer", {u"x", u"yz"}, u"x  yz", {u"x", u"yz"}},
                    // The word start right after a skipped character is stepped over.
                    ScanCase{"start after one gap lost", {u"x", u"yz"}, u"x yz", {u"x"}},
                    ScanCase{"one-char word at text start", {u"x", u"yz"}, u"xq", {u"x"}},
                    // The first 'a' opens the loop without a match; the scan then steps over the second 'a'.
                    ScanCase{"start stepped over after first", {u"ab"}, u"aab", {}},
                    ScanCase{"word longer than eight", {u"abcdefghij"}, u"-abcdefghij-", {u"abcdefghij"}},
                    ScanCase{"last character alone", {u"ab"}, u"xa", {}},
                    ScanCase{"FFFF never continues", {u"ab"}, kWithFFFF, {}},
                    ScanCase{"FFFF never starts", {u"ab"}, std::u16string(1, char16_t{0xFFFF}) + u"ab", {u"ab"}},
                    ScanCase{"FFFF text end", {u"a"}, std::u16string(u"-") + char16_t{0xFFFF}, {}},
                    ScanCase{"FFFF word skipped", {kWithFFFF, u"cd"}, kWithFFFF + u"cd", {u"cd"}}),
    [](const testing::TestParamInfo<ScanCase>& info) {
      std::string n = info.param.name;
      for (auto& ch : n)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return n;
    });

TEST(FastWordIndex, InitAddsToEarlierListAndCallsBack) {
  FastWordIndex index;
  EXPECT_FALSE(index.IsInit());
  int calls = 0;
  index.Init({u"ab"}, [&] { ++calls; });
  // The empty word is ignored, so the minimum length stays 2 instead of dropping to 0. The counter
  // is read without waiting, so both callbacks must have run by then.
  index.Init({u"", u"xyz"}, [&] { ++calls; });
  EXPECT_TRUE(index.IsInit());
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(index.minWordLength(), 2);
  EXPECT_EQ(index.maxWordLength(), 3);
  // The two spaces matter: with a single one, the scan would step over the x and miss "xyz".
  EXPECT_EQ(index.HasBadWord(u"ab  xyz"), (Words{u"ab", u"xyz"}));
}

TEST(FastWordIndex, Utf8EdgeConvertsAndRefusesInvalidText) {
  FastWordIndex index;
  index.InitUtf8({"坏词", "bad"});
  EXPECT_EQ(index.HasBadWordUtf8("有坏词  bad"), (std::vector<std::string>{"坏词", "bad"}));
  EXPECT_THROW(index.HasBadWordUtf8("\xFF"), WordsError);
  // C0 AF is an overlong two-byte form of the slash, which UTF-8 forbids.
  EXPECT_THROW(index.InitUtf8({"\xC0\xAF"}), WordsError);
}

TEST(FastWordIndex, TablesAreSmall) {
  FastWordIndex index;
  index.Init({u"ab"});
  // The bound comes to 151,550 bytes for an index holding one short word.
  EXPECT_LT(index.MemoryBytes(), 2 * 65535 + 2 * 8192 + 4096);
}

}  // namespace
}  // namespace ferrox::account
