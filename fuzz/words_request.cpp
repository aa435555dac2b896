// Fuzz target for the word-check service's input paths: form bodies, word
// files and the matcher, with every match checked against the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "client/account/words/utf.h"
#include "services/words/form.h"
#include "services/words/word_list.h"
#include "services/words/word_matcher.h"

namespace {

void CheckMatches(const ferrox::words::WordMatcher& m, std::string_view text) {
  uint64_t found = 0;
  m.Scan(text, [&](size_t end, uint32_t id) {
    const std::string& w = m.Word(id);
    if (end < w.size() || end > text.size() || text.substr(end - w.size(), w.size()) != w) std::abort();
    ++found;
  });
  uint64_t brute = 0;
  for (uint32_t id = 0; id < m.WordCount(); ++id)
    for (size_t p = text.find(m.Word(id)); p != std::string_view::npos; p = text.find(m.Word(id), p + 1)) ++brute;
  if (found != brute) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  static const ferrox::words::WordMatcher demo({"badword", "坏词", "aa", "a", "aab", "needle"});
  if (const auto fields = ferrox::words::ParseForm(input)) {
    for (const auto& [key, value] : *fields)
      if (ferrox::account::IsValidUtf8(value)) CheckMatches(demo, value);
  }
  // The input as a word file, matched against itself.
  if (size <= 4096) {
    const auto list = ferrox::words::ParseWordList(std::string(input));
    const ferrox::words::WordMatcher own(list.words);
    CheckMatches(own, input);
  }
  return 0;
}
