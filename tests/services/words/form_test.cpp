#include "services/words/form.h"

#include <gtest/gtest.h>

namespace ferrox::words {
namespace {

TEST(Form, ParsesFieldsAndRejectsBadEscapes) {
  struct Case {
    std::string text;
    std::optional<FormFields> expected;
  };
  const Case cases[] = {
      {"toCheck=a+b%20c", FormFields{{"toCheck", "a b c"}}},
      {"&appid=1&ts=2&sign=x", FormFields{{"appid", "1"}, {"ts", "2"}, {"sign", "x"}}},
      {"toCheck=", FormFields{{"toCheck", ""}}},
      {"flag", FormFields{{"flag", ""}}},
      {"toCheck=%E6%95%8F", FormFields{{"toCheck", "敏"}}},
      {"a=%4", std::nullopt},
      {"a=%zz", std::nullopt},
      {"", FormFields{}},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseForm(c.text), c.expected) << c.text;
}

TEST(Form, EncodeRoundTrips) {
  const std::string text = "a b&c=d%e+敏\n";
  const auto fields = ParseForm("k=" + FormEncode(text));
  ASSERT_TRUE(fields);
  EXPECT_EQ(*FindField(*fields, "k"), text);
  EXPECT_EQ(FindField(*fields, "missing"), nullptr);
}

}  // namespace
}  // namespace ferrox::words
