#pragma once
// One node of the word tree: a character, whether a listed word ends here,
// and the children in insertion order (lookups take the first match).

#include <memory>
#include <vector>

namespace ferrox::account {

struct ItemTree {
  char16_t Item = u'R';
  bool IsEnd = false;
  std::vector<std::unique_ptr<ItemTree>> Child;

  /// The first child holding `c`, or null. Linear in the number of children.
  const ItemTree* FindChild(char16_t c) const {
    for (const auto& child : Child)
      if (child->Item == c) return child.get();
    return nullptr;
  }
  ItemTree* FindChild(char16_t c) {
    return const_cast<ItemTree*>(static_cast<const ItemTree*>(this)->FindChild(c));
  }
  bool HasChildren() const { return !Child.empty(); }
};

}  // namespace ferrox::account
