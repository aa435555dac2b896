/*
 * Turns a word list into a character tree in which words with a common beginning share nodes. Init
 * builds and seals a fresh root before publishing it in Library, so holders of the previous tree
 * keep it intact.
 */
#include "client/account/words/words_library.h"

#include <unordered_map>

namespace ferrox::account {

WordsLibrary::WordsLibrary() {
  LoadWords();
  Init();
}

WordsLibrary::WordsLibrary(std::vector<std::u16string> words) {
  LoadWords();
  // Assigned after the hook, so the given list replaces whatever the hook stored in Words.
  Words = std::move(words);
  Init();
}

void WordsLibrary::Build() {
  LoadWords();
  Init();
}

void WordsLibrary::Init() {
  if (!Words) Words = std::vector<std::u16string>{u""};
  auto root = std::make_shared<ItemTree>();
  root->Item = u'R';
  root->Child = CreateTree(Words);
  // Sealing indexes the children present now, so it has to follow CreateTree.
  root->Seal();
  Library = std::move(root);
}

std::vector<std::unique_ptr<ItemTree>> WordsLibrary::CreateTree(
    const std::optional<std::vector<std::u16string>>& words) {
  std::vector<std::unique_ptr<ItemTree>> roots;
  if (!words || words->empty()) return roots;
  auto appendChain = [](std::vector<std::unique_ptr<ItemTree>>& list, std::u16string_view rest) {
    ItemTree* last = nullptr;
    auto* into = &list;
    for (char16_t c : rest) {
      auto node = std::make_unique<ItemTree>();
      node->Item = c;
      last = node.get();
      into->push_back(std::move(node));
      into = &last->Child;
    }
    return last;
  };
  // The top node of each first character: a linear search of the top list
  // would make building a large list quadratic.
  std::unordered_map<char16_t, ItemTree*> topOf;
  for (const auto& word : *words) {
    if (word.empty()) continue;
    const auto it = topOf.find(word[0]);
    ItemTree* top = it == topOf.end() ? nullptr : it->second;
    if (!top) {
      // The word is not empty here, so appendChain returns a real node.
      appendChain(roots, word)->IsEnd = true;
      // The node lives on the heap, so this pointer survives growth of roots.
      topOf[word[0]] = roots.back().get();
      continue;
    }
    ItemTree* node = top;
    for (size_t i = 1; i < word.size(); ++i) {
      ItemTree* next = node->FindChild(word[i]);
      if (!next) {
        auto child = std::make_unique<ItemTree>();
        child->Item = word[i];
        next = child.get();
        node->Child.push_back(std::move(child));
      }
      node = next;
    }
    // Adding "ab" after "abc" only marks the existing b; a duplicate word changes nothing.
    node->IsEnd = true;
  }
  return roots;
}

}  // namespace ferrox::account
