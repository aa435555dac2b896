#pragma once
// Between machine values and the engine's loosely typed Value (event
// arguments, remote-call data, custom properties).
#include "engine/core/value.h"
#include "fsm/value.h"

namespace fsm {

/// Enum values become ints, component handles none, arrays Value arrays.
engine::Value ToValue(const VarValue& v);
/// Reads `in` as `kind` (numbers convert among themselves); false when it cannot.
bool FromValue(const engine::Value& in, VarKind kind, VarKind elementKind, VarValue& out);

}  // namespace fsm
