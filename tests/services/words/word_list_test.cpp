/*
 * Checks how word-list text becomes words: a leading byte order mark, comments, blank lines and
 * surrounding spaces are dropped.
 */
#include "services/words/word_list.h"

#include <gtest/gtest.h>

namespace ferrox::words {
namespace {

TEST(WordList, ParsesLinesCommentsAndRefusesBadUtf8) {
  const auto list = ParseWordList("\xEF\xBB\xBF# demo\nbad\r\n  spaced  \n\n#x\n坏词\n\xFF\xFE\nlast");
  EXPECT_EQ(list.words, (std::vector<std::string>{"bad", "spaced", "坏词", "last"}));
  // Numbering starts at 1 and counts blank and comment lines too.
  EXPECT_EQ(list.badLines, std::vector<int>{7});
}

TEST(WordList, MissingFileThrows) { EXPECT_THROW(LoadWordList("/nonexistent/words.txt"), std::runtime_error); }

}  // namespace
}  // namespace ferrox::words
