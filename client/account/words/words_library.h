#pragma once
// A word list and the character tree built from it. A derived library that
// fills Words itself overrides LoadWords() and calls Build() at the end of
// its own constructor (a base constructor cannot reach the override).

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/account/words/item_tree.h"

namespace ferrox::account {

class WordsLibrary {
 public:
  /// LoadWords(), then the tree from Words (absent: one empty word).
  WordsLibrary();
  /// LoadWords(), then Words = `words` and the tree from them.
  explicit WordsLibrary(std::vector<std::u16string> words);
  virtual ~WordsLibrary() = default;

  /// If Words is absent it becomes {""}; Library becomes a new root whose
  /// children are CreateTree(Words).
  void Init();

  /// Children for a root: none for an absent or empty list; empty words skipped.
  static std::vector<std::unique_ptr<ItemTree>> CreateTree(const std::optional<std::vector<std::u16string>>& words);

  std::optional<std::vector<std::u16string>> Words;
  /// The root (character 'R', never compared); shared with the checkers built on it.
  std::shared_ptr<const ItemTree> Library;

 protected:
  struct DeferBuild {};
  /// For derived libraries: nothing is loaded or built until Build().
  explicit WordsLibrary(DeferBuild) {}
  /// LoadWords(), then Init().
  void Build();
  /// Overridable hook run before the tree is built; empty here.
  virtual void LoadWords() {}
};

}  // namespace ferrox::account
