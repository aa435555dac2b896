/*
 * Tables of inputs and expected answers pin down the account name and password rules and the
 * version comparison. Parameterized suites run one test per row; the name and password suites
 * share a row type but keep separate tables. A further test gives both texts to the combined
 * check, which must refuse the pair when either is bad. No state passes between tests, so they can
 * run in any order.
 */
#include "client/account/sign_in_rules.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace ferrox::account {
namespace {

struct Case {
  std::string text;
  bool ok;
};

// Readable ctest names: printable ASCII as is, other bytes as \xNN.
void PrintTo(const Case& c, std::ostream* os) {
  // Reading the bytes as unsigned keeps 0xC3 at 195; a signed char would be negative, and int(ch)
  // would print as ffffffc3.
  for (unsigned char ch : c.text) {
    // The range starts above the space, so "user name" prints as user\x20name and the blank stays
    // visible.
    if (ch >= 0x21 && ch < 0x7F)
      *os << ch;
    else
      *os << "\\x" << std::hex << int(ch) << std::dec;
  }
  *os << (c.ok ? " ok" : " refused");
}

class AccountNameRule : public testing::TestWithParam<Case> {};

TEST_P(AccountNameRule, Matches) { EXPECT_EQ(AccountNameMatches(GetParam().text), GetParam().ok) << GetParam().text; }

// The Chinese row has 6 characters in 10 bytes, within 6 to 20 by either count, so only its
// characters can get it refused. Its literal is split because \xB6 followed directly by abcd would
// be read as one long hex escape.
INSTANTIATE_TEST_SUITE_P(Table, AccountNameRule,
                         testing::Values(Case{"abcde", false},                  // 5 characters
                                         Case{"abcdef", true},                  // 6
                                         Case{"abcdefghij0123456789", true},    // 20
                                         Case{"abcdefghij0123456789x", false},  // 21
                                         Case{"user_name-01", true},            // underscore and hyphen
                                         Case{"user name", false},              // space
                                         Case{"us\xC3\xA9rname", false},        // non-ASCII
                                         Case{"\xE7\x8E\xA9\xE5\xAE\xB6"
                                              "abcd",
                                              false},
                                         Case{"", false}, Case{"abc.def", false}));

class PasswordRule : public testing::TestWithParam<Case> {};

TEST_P(PasswordRule, Matches) { EXPECT_EQ(PasswordMatches(GetParam().text), GetParam().ok) << GetParam().text; }

// Only the end of the text decides: "ab cdefg" passes on its last five, cdefg, while "abc de"
// fails because its last five are "bc de". The quote and ampersand rows are five long, so length
// is not what refuses them.
INSTANTIATE_TEST_SUITE_P(Table, PasswordRule,
                         testing::Values(Case{"\xE5\xAF\x86\xE7\xA0\x81"
                                              "abcde",
                                              true},              // two Chinese characters then five letters
                                         Case{"abcd", false},     // four letters
                                         Case{"abcde", true},     // five
                                         Case{"ab cdefg", true},  // the space is before the last five
                                         Case{"abc de", false},   // a space among the last five
                                         Case{"abcdefghijklmnopqrstuvwxyz0123", true},  // thirty allowed characters
                                         Case{"-=;,./!@^`#$%*()_+}{:?~", true},         // every punctuation character
                                         Case{"abcd\"", false},                         // quote is not allowed
                                         Case{"abcd&", false},                          // nor ampersand
                                         Case{"ab[]cd", false},                         // nor brackets at the end
                                         Case{"abcd\xE5\xAF\x86", false},               // a Chinese character last
                                         Case{"", false}));

// All four combinations appear, so a check that looked at one argument only, or accepted either,
// would fail. "pl" is under six characters and "abc" under five.
TEST(AccountInput, BothRulesMustPass) {
  EXPECT_TRUE(AccountInputValid("player01", "secret"));
  EXPECT_FALSE(AccountInputValid("pl", "secret"));
  EXPECT_FALSE(AccountInputValid("player01", "abc"));
  EXPECT_FALSE(AccountInputValid("pl", "abc"));
}

struct VersionCase {
  std::uint32_t serverMain, serverSub;
  bool checkSub;
  std::int64_t main, sub;
  bool ok;
};

void PrintTo(const VersionCase& c, std::ostream* os) {
  *os << c.serverMain << "." << c.serverSub << (c.checkSub ? " checked" : " unchecked") << " vs " << c.main << "."
      << c.sub;
}

class VersionRule : public testing::TestWithParam<VersionCase> {};

TEST_P(VersionRule, Compares) {
  const auto& c = GetParam();
  EXPECT_EQ(VersionAccepted(c.serverMain, c.serverSub, c.checkSub, c.main, c.sub), c.ok);
}

// With the sub number checked, 2.3 against 1.3 is still refused: an equal sub does not make up for
// a different main. In 64 bits 0xFFFFFFFF is 4294967295 and differs from -1, though the two share
// one 32-bit pattern.
INSTANTIATE_TEST_SUITE_P(Table, VersionRule,
                         testing::Values(VersionCase{1, 0, false, 1, 0, true},
                                         VersionCase{2, 0, false, 1, 0, false},  // main differs
                                         VersionCase{1, 7, false, 1, 3, true},   // sub ignored
                                         VersionCase{1, 7, true, 1, 3, false},   // sub checked
                                         VersionCase{1, 3, true, 1, 3, true}, VersionCase{2, 3, true, 1, 3, false},
                                         // 64-bit comparison: no wrap-around onto a negative int
                                         VersionCase{0xFFFFFFFFu, 0, false, -1, 0, false},
                                         VersionCase{0xFFFFFFFFu, 0, false, 0xFFFFFFFFll, 0, true}));

}  // namespace
}  // namespace ferrox::account
