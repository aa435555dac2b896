// Conversions between the engine's loosely typed value and the wire value.
#pragma once

#include "engine/core/value.h"
#include "roomnet/value.h"

namespace roomnet {

/// Object handles and shared references have no wire form: they travel as null.
Value FromEngine(const engine::Value& v);
engine::Value ToEngine(const Value& v);
ValueList FromEngine(const engine::ParamArr& list);
engine::ParamArr ToEngine(const ValueList& list);

}  // namespace roomnet
