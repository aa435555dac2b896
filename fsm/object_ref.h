#pragma once
// References from machine variables to engine objects. Weak: a destroyed
// object reads as none.
#include "engine/core/handle.h"
#include "engine/core/math.h"

namespace fsm {

/// A scene object ("gameobject" variables and parameters).
using GameObjectRef = engine::GameObjectHandle;
/// Any engine object reachable by handle: a component ("object" variables).
using ObjectRef = engine::ComponentHandle<engine::Component>;

}  // namespace fsm
