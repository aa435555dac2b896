// Process-wide slot tables behind GameObjectHandle and ComponentHandle.
// Main thread only, like everything that touches the scene.
#include <vector>

#include "engine/scene/handle_table.h"

namespace engine::detail {

template <class T>
std::pair<std::uint32_t, std::uint32_t> SlotTable<T>::Alloc(T* p) {
  // Returns the slot's index and generation, which together identify p until the slot is freed.
  std::uint32_t i;
  if (!free_.empty()) {
    // Takes the most recently freed slot; Free has already advanced its generation, so older pairs
    // do not match the new occupant.
    i = free_.back();
    free_.pop_back();
  } else {
    i = static_cast<std::uint32_t>(slots_.size());
    slots_.push_back({nullptr, 1});
  }
  slots_[i].ptr = p;
  return {i, slots_[i].generation};
}

template <class T>
void SlotTable<T>::Free(std::uint32_t i) {
  if (i >= slots_.size()) return;
  slots_[i].ptr = nullptr;
  // Skips 0 on wraparound: after 4294967295 comes 1. New slots start at 1 too, so a pair with
  // generation 0 matches no slot.
  if (++slots_[i].generation == 0) slots_[i].generation = 1;
  free_.push_back(i);
}

template class SlotTable<GameObject>;
template class SlotTable<Component>;

SlotTable<GameObject>& ObjectTable() {
  static SlotTable<GameObject> t;
  return t;
}
SlotTable<Component>& ComponentTable() {
  static SlotTable<Component> t;
  return t;
}

GameObject* ResolveObject(std::uint32_t index, std::uint32_t generation) {
  return ObjectTable().Resolve(index, generation);
}
Component* ResolveComponent(std::uint32_t index, std::uint32_t generation) {
  return ComponentTable().Resolve(index, generation);
}

}  // namespace engine::detail
