/*
 * Checks both encodings a form body can arrive in, urlencoded and multipart. Both parsers return
 * an optional list of name and value pairs in input order, so no value means malformed input,
 * while a field that is merely absent shows up as a null pointer or a count.
 */
#include "services/words/form.h"

#include <gtest/gtest.h>

namespace ferrox::words {
namespace {

TEST(Form, ParsesFieldsAndRejectsBadEscapes) {
  struct Case {
    std::string text;
    std::optional<FormFields> expected;
  };
  // A stray leading & adds no field, and a name without = gets an empty value. Empty text is a
  // valid form with no fields, unlike a cut-off or non-hex escape, which rejects the whole text.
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
  // Left unescaped, the & would split the field and the + would come back as a space.
  const std::string text = "a b&c=d%e+敏\n";
  const auto fields = ParseForm("k=" + FormEncode(text));
  ASSERT_TRUE(fields);
  EXPECT_EQ(*FindField(*fields, "k"), text);
  EXPECT_EQ(FindField(*fields, "missing"), nullptr);
}

}  // namespace
}  // namespace ferrox::words

namespace ferrox::words {
namespace {

TEST(Form, MultipartFieldsInOrder) {
  const auto boundary = MultipartBoundary("multipart/form-data; boundary=\"xyz\"");
  ASSERT_TRUE(boundary);
  EXPECT_EQ(*boundary, "xyz");
  EXPECT_FALSE(MultipartBoundary("application/x-www-form-urlencoded"));
  // The CRLF inside the first value is data; only the one just before the delimiter is dropped.
  const std::string body =
      "preamble\r\n--xyz\r\nContent-Disposition: form-data; name=\"toCheck\"\r\n\r\na\r\nb\r\n"
      "--xyz\r\ncontent-disposition: form-data; name=\"f\"; filename=\"t.txt\"\r\nContent-Type: text/plain\r\n\r\n"
      "file\r\n--xyz--\r\n";
  const auto fields = ParseMultipartForm(body, "xyz");
  ASSERT_TRUE(fields);
  EXPECT_EQ(*fields, (FormFields{{"toCheck", "a\r\nb"}, {"f", "file"}}));
  EXPECT_EQ(CountField(*fields, "toCheck"), 1u);
  const char* bad[] = {"", "--xyz\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nno end",
                       "--xyz\r\nX: y\r\n\r\nnameless\r\n--xyz--"};
  for (const char* b : bad) EXPECT_FALSE(ParseMultipartForm(b, "xyz")) << b;
}

}  // namespace
}  // namespace ferrox::words
