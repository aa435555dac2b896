/*
 * Checks UTF-8 validation and conversion to and from UTF-16, with malformed sequences, characters
 * beyond the 16-bit range and surrogates as the edge cases.
 */
#include "client/account/words/utf.h"

#include <gtest/gtest.h>

#include "client/account/words/words_error.h"

namespace ferrox::account {
namespace {

struct Utf8Case {
  const char* name;
  std::string bytes;
  bool valid;
};

TEST(Utf, ValidatesUtf8) {
  const Utf8Case cases[] = {
      {"empty", "", true},
      {"ascii", "hello world, long enough to take the 8-byte path", true},
      {"cjk", "敏感词", true},
      {"astral", "\xF0\x9F\x98\x80", true},
      {"lone continuation", "\x80", false},
      {"truncated 3-byte", "\xE6\x95", false},
      {"overlong slash", "\xC0\xAF", false},
      {"surrogate", "\xED\xA0\x80", false},
      {"beyond 10FFFF", "\xF4\x90\x80\x80", false},
      {"bad after long ascii run", "abcdefghijklmnop\xFF", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsValidUtf8(c.bytes), c.valid) << c.name;
    // The converter must accept exactly the inputs the validator accepts, so both are held to the
    // same flag.
    EXPECT_EQ(TryUtf8ToUtf16(c.bytes).has_value(), c.valid) << c.name;
  }
}

TEST(Utf, RoundTripsThroughUtf16) {
  for (std::string s : {"", "abc", "敏感词 mixed ASCII", "\xF0\x9F\x98\x80 astral", "\xEF\xBF\xBF"}) {
    EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16(s)), s);
  }
  EXPECT_EQ(Utf8ToUtf16("\xF0\x9F\x98\x80"), std::u16string(u"\xD83D\xDE00"));
  EXPECT_THROW(Utf8ToUtf16("\xFF"), WordsError);
  // The two directions treat bad input differently: invalid UTF-8 throws, while a lone surrogate
  // is replaced by U+FFFD, the bytes EF BF BD.
  EXPECT_EQ(Utf16ToUtf8(std::u16string(1, char16_t{0xD800})), "\xEF\xBF\xBD");
}

}  // namespace
}  // namespace ferrox::account
