#pragma once
// The single error type of the word matchers: misuse of the tree checker
// (no word tree, no text) and text that is not valid UTF-8 at the edge.

#include <stdexcept>
#include <string>

namespace ferrox::account {

class WordsError : public std::runtime_error {
 public:
  explicit WordsError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace ferrox::account
