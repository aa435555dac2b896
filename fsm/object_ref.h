#pragma once
// References from machine variables to engine objects. Weak: a destroyed
// object reads as none.
#include <cstdint>

namespace fsm {

struct GameObjectRef {
  std::uint64_t bits = 0;
  bool operator==(const GameObjectRef&) const = default;
};

struct ObjectRef {
  std::uint64_t bits = 0;
  bool operator==(const ObjectRef&) const = default;
};

}  // namespace fsm
