/*
 * Compares WordMatcher with a plain substring search that is slow but easy to trust. Both sides
 * reduce a text to a map from word to number of occurrences, so a missed, extra or doubled match
 * shows up as a map difference. Hand-picked overlaps come first, then random lists and long texts.
 */
#include "services/words/word_matcher.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

namespace ferrox::words {
namespace {

std::map<std::string, uint64_t> BruteForce(const std::vector<std::string>& words, std::string_view text) {
  std::map<std::string, uint64_t> counts;
  for (const auto& w : words) {
    if (w.empty() || counts.count(w)) continue;
    uint64_t n = 0;
    // Resumes one byte after the last hit, not after the whole word, so overlaps count: "aa" is
    // found in "aaaa" at 0, 1 and 2.
    for (size_t pos = text.find(w); pos != std::string_view::npos; pos = text.find(w, pos + 1)) ++n;
    if (n) counts[w] = n;
  }
  return counts;
}

std::map<std::string, uint64_t> Matched(const WordMatcher& m, std::string_view text) {
  std::map<std::string, uint64_t> counts;
  m.Scan(text, [&](size_t end, uint32_t id) {
    const std::string& w = m.Word(id);
    // The end is the offset just past the word's last byte. It must be at least the word's length,
    // or the unsigned subtraction below would wrap.
    ASSERT_GE(end, w.size());
    ASSERT_EQ(text.substr(end - w.size(), w.size()), w) << "reported end does not hold the word";
    ++counts[w];
  });
  return counts;
}

TEST(WordMatcher, FindsOverlappingAndNestedWords) {
  const std::vector<std::string> words = {"aa", "aaa", "ab", "b", "敏感", "感词", "敏感词", "he", "she", "hers"};
  WordMatcher m(words);
  for (std::string text : {"aaaa", "aaab", "ushers", "敏感词敏感", "", "xyz", "敏"}) {
    EXPECT_EQ(Matched(m, text), BruteForce(words, text)) << text;
  }
  // "aa" fits at three offsets and "aaa" at two.
  EXPECT_EQ(m.CountAll("aaaa"), 3u + 2u);
}

TEST(WordMatcher, IsExactAndCaseSensitive) {
  WordMatcher m({"Bad", "词"});
  EXPECT_EQ(m.CountAll("bad BAD bAd"), 0u);
  EXPECT_EQ(m.CountAll("Bad"), 1u);
  EXPECT_EQ(m.CountAll("诃"), 0u);  // shares two of its three bytes with the word
}

TEST(WordMatcher, DropsEmptyAndRepeatedWords) {
  WordMatcher m({"", "ab", "ab", "cd"});
  EXPECT_EQ(m.WordCount(), 2u);
  // Two hits for "ab" and one for "cd"; listing "ab" twice does not double its hits.
  EXPECT_EQ(m.CountAll("abab cd"), 3u);
  WordMatcher empty({});
  EXPECT_EQ(empty.CountAll("anything"), 0u);
}

// Random lists and texts over small alphabets (so words overlap a lot), short
// texts and texts long enough to be split into interleaved lanes.
TEST(WordMatcher, AgreesWithBruteForceOnRandomInput) {
  // A fixed seed repeats the same inputs on each run, so a reported round can be reproduced.
  std::mt19937 rng(12345);
  const std::vector<std::string> ascii = {"a", "b", "c", "d"};
  const std::vector<std::string> cjk = {"敏", "感", "词", "你", "好", "a", "b"};
  for (int round = 0; round < 40; ++round) {
    const auto& alphabet = round % 2 ? cjk : ascii;
    auto pick = [&](size_t len) {
      std::string s;
      for (size_t i = 0; i < len; ++i) s += alphabet[rng() % alphabet.size()];
      return s;
    };
    std::vector<std::string> words;
    const int count = 1 + static_cast<int>(rng() % 30);
    for (int i = 0; i < count; ++i) words.push_back(pick(1 + rng() % 8));
    WordMatcher m(words);
    // Rounds go in fours, two short and then two long, while the alphabet alternates each round,
    // so both alphabets meet both lengths.
    const size_t textLen = round % 4 < 2 ? rng() % 200 : 40000 + rng() % 30000;
    const std::string text = pick(textLen);
    ASSERT_EQ(Matched(m, text), BruteForce(words, text)) << "round " << round;
  }
}

TEST(WordMatcher, LaneBoundariesLoseNothing) {
  // A long clean text with a word planted across every possible lane seam.
  const std::string word = "needle";
  std::string text(64 * 1024 + 7, '.');
  for (size_t at = 0; at + word.size() <= text.size(); at += 997) text.replace(at, word.size(), word);
  // Each planted "needle" should give five matches: itself, one "le" and three "e".
  WordMatcher m({word, "le", "e"});
  EXPECT_EQ(Matched(m, text), BruteForce({word, "le", "e"}, text));
}

}  // namespace
}  // namespace ferrox::words
