/*
 * Maps an index and generation pair to a pointer; freeing a slot changes its generation, so a pair
 * kept past that point resolves to null even after the slot is reused.
 */
#pragma once
// Internal: slot tables for handles (index + generation).
#include <cstdint>
#include <utility>
#include <vector>

#include "engine/core/handle.h"

namespace engine::detail {

template <class T>
class SlotTable {
 public:
  std::pair<std::uint32_t, std::uint32_t> Alloc(T* p);
  void Free(std::uint32_t index);
  T* Resolve(std::uint32_t index, std::uint32_t generation) const {
    return index < slots_.size() && slots_[index].generation == generation ? slots_[index].ptr : nullptr;
  }

 private:
  struct Slot {
    T* ptr;
    std::uint32_t generation;
  };
  std::vector<Slot> slots_;
  // Indexes of freed slots, used as a stack.
  std::vector<std::uint32_t> free_;
};

SlotTable<GameObject>& ObjectTable();
SlotTable<Component>& ComponentTable();

}  // namespace engine::detail
