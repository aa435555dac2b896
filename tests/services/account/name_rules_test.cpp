#include "services/account/name_rules.h"

#include <gtest/gtest.h>

namespace ferrox::account {
namespace {

struct Case {
  const char* text;
  bool valid;
};

TEST(NameRules, AccountNames) {
  const Case cases[] = {
      {"abcdef", true},
      {"abcde", false},
      {"a2345678901234567890", true},
      {"a23456789012345678901", false},
      {"user_name-1", true},
      {"user name", false},
      {"usér12", false},
      {"abc$def", false},
      {"", false},
      {"abcdef\n", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsValidAccountName(c.text), c.valid) << c.text;
}

TEST(NameRules, PasswordDigests) {
  const Case cases[] = {
      {"0123456789ABCDEF0123456789ABCDEF", true},
      {"0123456789abcdef0123456789abcdef", false},  // the client sends upper case
      {"0123456789ABCDEF0123456789ABCDE", false},
      {"0123456789ABCDEF0123456789ABCDEF0", false},
      {"0123456789ABCDEF0123456789ABCDEG", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsValidPasswordDigest(c.text), c.valid) << c.text;
}

TEST(NameRules, Nicknames) {
  const Case cases[] = {
      {"abc", false},                      // 3 bytes
      {"abcd", true},                      // 4 ASCII letters
      {"\xE4\xB8\xAD", false},             // one CJK character, 3 bytes
      {"\xE4\xB8\xAD\xE6\x96\x87", true},  // two CJK characters
      {"ab cd", false},                    // space
      {"ab-cd", false},                    // hyphen
      {"ab_cd", true},                     // connector punctuation
      {"1234", true},                      // decimal digits are word characters
      {"Ünïcødé", true},                   // letters beyond ASCII
      {"e\xCC\x81"
       "abc",
       true},                             // non-spacing mark
      {"abcdefghijklmnopqrstu", true},    // 21 bytes
      {"abcdefghijklmnopqrstuv", false},  // 22 bytes
      {"\xE4\xB8\xAD\xE4\xB8\xAD\xE4\xB8\xAD\xE4\xB8\xAD\xE4\xB8\xAD\xE4\xB8\xAD\xE4\xB8\xAD",
       true},  // 7 CJK, 21 bytes
      {"\xE4\xB8\xAD\xE4\xB8\xAD\xE4\xB8\xAD\xE4\xB8\xAD\xE4\xB8\xAD\xE4\xB8\xAD\xE4\xB8\xAD\xE4\xB8\xAD",
       false},                // 8 CJK
      {"abcd\n", false},      // a trailing newline is not a word character
      {"ab\xFF\xFE", false},  // not UTF-8
      {"abc!", false},
      {"", false},
      // Matched as UTF-16 code units, as the client does: a letter beyond
      // U+FFFF is two surrogate halves, neither a word character.
      {"\xF0\xA0\x80\x80\xF0\xA0\x80\x81", false},  // U+20000 U+20001
      {"ab\xF0\x9D\x90\x80", false},                // a mathematical letter U+1D400 after two letters
      {"\xEF\xBF\xBD\xEF\xBF\xBD", false},          // U+FFFD: not a letter, though in the BMP
      {"\xE4\xB8\xAD\xEA\xB0\x80", true},           // U+4E2D U+AC00: the last letters short of the line
      {"\xEF\xBC\xA1\xEF\xBD\x9A", true},           // fullwidth A and z, U+FF21 U+FF5A
  };
  for (const Case& c : cases) EXPECT_EQ(IsValidNick(c.text), c.valid) << c.text;
}

TEST(NameRules, Utf8) {
  const Case cases[] = {
      {"plain", true},
      {"\xE4\xB8\xAD", true},
      {"\xF0\x9F\x98\x80", true},
      {"\xC0\xAF", false},          // overlong
      {"\xED\xA0\x80", false},      // surrogate
      {"\xE4\xB8", false},          // truncated
      {"\xF4\x90\x80\x80", false},  // beyond U+10FFFF
      {"\x80", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsValidUtf8(c.text), c.valid) << c.text;
}

}  // namespace
}  // namespace ferrox::account
