#pragma once
// One node of the word tree: a character, whether a listed word ends here,
// and the children in insertion order. A node's children hold distinct
// characters, so "the first child with c" is the only one; once the tree is
// sealed, nodes with many children answer that through a sorted index
// instead of a linear walk. A sealed tree is shared read-only.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace ferrox::account {

struct ItemTree {
  char16_t Item = u'R';
  bool IsEnd = false;
  std::vector<std::unique_ptr<ItemTree>> Child;

  /// The first child holding `c`, or null.
  const ItemTree* FindChild(char16_t c) const {
    if (!m_dense.empty()) return m_dense[c] ? Child[m_dense[c] - 1].get() : nullptr;
    if (!m_sorted.empty()) {
      const auto it =
          std::lower_bound(m_sorted.begin(), m_sorted.end(), c, [](const auto& e, char16_t v) { return e.first < v; });
      return it != m_sorted.end() && it->first == c ? it->second : nullptr;
    }
    for (const auto& child : Child)
      if (child->Item == c) return child.get();
    return nullptr;
  }
  ItemTree* FindChild(char16_t c) { return const_cast<ItemTree*>(static_cast<const ItemTree*>(this)->FindChild(c)); }
  bool HasChildren() const { return !Child.empty(); }

  /// Builds the lookup index of this node and all below; call once the tree
  /// is complete. Changing Child afterwards needs another Seal().
  void Seal() {
    m_sorted.clear();
    m_dense.clear();
    if (Child.size() > kSortedChildren) {
      // A direct table for the few very wide nodes (the root of a large list).
      m_dense.assign(0x10000, 0);
      for (size_t i = Child.size(); i-- > 0;) m_dense[Child[i]->Item] = static_cast<uint32_t>(i + 1);
    } else if (Child.size() > kLinearChildren) {
      for (const auto& child : Child) m_sorted.emplace_back(child->Item, child.get());
      // Keep the first child of each character, as the linear walk would.
      std::stable_sort(m_sorted.begin(), m_sorted.end(),
                       [](const auto& a, const auto& b) { return a.first < b.first; });
      m_sorted.erase(std::unique(m_sorted.begin(), m_sorted.end(),
                                 [](const auto& a, const auto& b) { return a.first == b.first; }),
                     m_sorted.end());
    }
    for (auto& child : Child) child->Seal();
  }

  /// Bytes held by this node and all below.
  size_t MemoryBytes() const {
    size_t bytes = sizeof(*this) + Child.capacity() * sizeof(Child[0]) + m_sorted.capacity() * sizeof(m_sorted[0]) +
                   m_dense.capacity() * sizeof(m_dense[0]);
    for (const auto& child : Child) bytes += child->MemoryBytes();
    return bytes;
  }

 private:
  static constexpr size_t kLinearChildren = 8;
  static constexpr size_t kSortedChildren = 1024;
  std::vector<std::pair<char16_t, const ItemTree*>> m_sorted;
  std::vector<uint32_t> m_dense;  // child index + 1 by character, 0 = none
};

}  // namespace ferrox::account
