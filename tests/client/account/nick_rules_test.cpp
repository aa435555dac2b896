#include "client/account/nick_rules.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace ferrox::account {
namespace {

struct Case {
  std::string nick;
  bool ok;
};

void PrintTo(const Case& c, std::ostream* os) {
  for (unsigned char ch : c.nick) {
    if (ch >= 0x21 && ch < 0x7F)
      *os << ch;
    else
      *os << "\\x" << std::hex << int(ch) << std::dec;
  }
  *os << (c.ok ? " ok" : " refused");
}

class NickForm : public testing::TestWithParam<Case> {};

TEST_P(NickForm, Matches) { EXPECT_EQ(NickFormMatches(GetParam().nick), GetParam().ok) << GetParam().nick; }

INSTANTIATE_TEST_SUITE_P(Table, NickForm,
                         testing::Values(Case{"abc", false},                      // 3 bytes
                                         Case{"abcd", true},                      // 4 bytes
                                         Case{"\xE7\x8E\xA9", false},             // one Chinese character, 3 bytes
                                         Case{"\xE7\x8E\xA9\xE5\xAE\xB6", true},  // two Chinese characters
                                         Case{"ab cd", false},                    // space
                                         Case{"ab-cd", false},                    // hyphen
                                         Case{"ab_cd", true},                     // connector punctuation
                                         Case{"ab\xE2\x80\xBF"
                                              "cd",
                                              true},                  // U+203F, connector punctuation
                                         Case{"Jos\xC3\xA9", true},   // Latin letter with accent
                                         Case{"Jose\xCC\x81", true},  // combining acute (non-spacing mark)
                                         Case{"\xD0\x98\xD0\xB3\xD1\x80\xD0\xB0", true},  // Cyrillic
                                         Case{"\xD9\xA1\xD9\xA2\xD9\xA3", true},  // Arabic-Indic digits (decimal)
                                         Case{"ab\xC2\xB2"
                                              "cd",
                                              false},                     // superscript two is no decimal digit
                                         Case{"abc\xE2\x85\xA0", false},  // Roman numeral one (letter number)
                                         Case{"ab\xE3\x80\x82"
                                              "cd",
                                              false},                         // ideographic full stop
                                         Case{"abc\xF0\x9F\x98\x80", false},  // emoji
                                         // Beyond U+FFFF a letter is two surrogate halves in UTF-16,
                                         // neither a word character: U+20000 U+20001, U+1D400.
                                         Case{"\xF0\xA0\x80\x80\xF0\xA0\x80\x81", false},
                                         Case{"ab\xF0\x9D\x90\x80", false},
                                         Case{"\xEF\xBC\xA1\xEF\xBD\x9A", true},  // U+FF21 U+FF5A, BMP letters
                                         Case{"ab\xFF"
                                              "cd",
                                              false},  // not UTF-8
                                         Case{"", false}));

TEST(Utf8Length, CountsEncodedBytes) {
  EXPECT_EQ(Utf8Length(u""), 0u);
  EXPECT_EQ(Utf8Length(u"abc"), 3u);
  EXPECT_EQ(Utf8Length(u"\u00e9"), 2u);
  EXPECT_EQ(Utf8Length(u"\u73a9\u5bb6"), 6u);               // CJK: 3 each
  EXPECT_EQ(Utf8Length(u"\U0001F600"), 4u);                 // one pair
  EXPECT_EQ(Utf8Length(std::u16string(1, u'\xD83D')), 3u);  // lone high surrogate as U+FFFD
}

struct PopCase {
  std::u16string before, after;
};

void PrintTo(const PopCase& c, std::ostream* os) {
  for (char16_t u : c.before) *os << "U+" << std::hex << int(u) << std::dec << " ";
}

class PopLast : public testing::TestWithParam<PopCase> {};

TEST_P(PopLast, KeepsPairsWhole) {
  std::u16string text = GetParam().before;
  EXPECT_TRUE(PopLastCodeUnit(text));
  EXPECT_EQ(text, GetParam().after);
}

INSTANTIATE_TEST_SUITE_P(Table, PopLast,
                         testing::Values(PopCase{u"abc", u"ab"}, PopCase{u"\u73a9\u5bb6", u"\u73a9"},
                                         PopCase{u"a\U0001F600", u"a"},  // the whole pair goes
                                         PopCase{u"\U0001F600\U0001F601", u"\U0001F600"},
                                         PopCase{u"a\xD83D", u"a"},    // a lone high half goes alone
                                         PopCase{u"a\xDE00", u"a"}));  // a lone low half goes alone

TEST(PopLast, EmptyTextStaysEmpty) {
  std::u16string text;
  EXPECT_FALSE(PopLastCodeUnit(text));
}

}  // namespace
}  // namespace ferrox::account
