/*
 * Runs EscapeForLog over a table of inputs: control bytes come out as \x plus two lower-case hex
 * digits, a backslash is doubled, and multi-byte UTF-8 passes unchanged.
 */
#include "services/words/log_text.h"

#include <gtest/gtest.h>

namespace ferrox::words {
namespace {

TEST(LogText, EscapesControlCharactersAndBackslash) {
  const std::pair<std::string, std::string> cases[] = {
      {"/maskword/maskwords.php", "/maskword/maskwords.php"},
      {"/a\nb\r\tc", "/a\\x0ab\\x0d\\x09c"},
      {std::string("/\0\x1b\x7f", 4), "/\\x00\\x1b\\x7f"},
      {"/a\\x0a", "/a\\\\x0a"},  // an escape-looking text stays distinguishable
      {"/词", "/词"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(EscapeForLog(in), out);
}

}  // namespace
}  // namespace ferrox::words
