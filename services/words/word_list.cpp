/*
 * Turns the word file into a list of words plus the numbers of the lines it refused. LoadWordList
 * reads the whole file into memory and hands it to ParseWordList, which works line by line.
 * Repeated words are kept here.
 */
#include "services/words/word_list.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "client/account/words/utf.h"

namespace ferrox::words {

WordList ParseWordList(const std::string& text) {
  WordList list;
  std::istringstream in(text);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    // Only the first line can carry a byte order mark; left in place, it would become part of the
    // first word.
    if (number == 1 && line.starts_with("\xEF\xBB\xBF")) line.erase(0, 3);
    const auto first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos || line[first] == '#') continue;
    const auto last = line.find_last_not_of(" \t\r");
    // For "  ab \r", first is 2 and last is 3, so two bytes are kept.
    std::string word = line.substr(first, last - first + 1);
    if (!account::IsValidUtf8(word)) {
      list.badLines.push_back(number);
      continue;
    }
    list.words.push_back(std::move(word));
  }
  return list;
}

WordList LoadWordList(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open word file " + path);
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) throw std::runtime_error("cannot read word file " + path);
  return ParseWordList(text.str());
}

}  // namespace ferrox::words
