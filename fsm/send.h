#pragma once
// Delivering an event to an event target.
#include "fsm/event.h"
#include "fsm/param.h"

namespace fsm {

class Machine;

/// Self: `from` itself (as if its action fired it). BroadcastAll: every live
/// machine. GameObject: every machine on the target object, and on its
/// children too when sendToChildren. GameObjectFsm: the machine of that name
/// on the object. excludeSelf skips `from`.
void SendToTarget(Machine& from, const EventTarget& target, EventId event, EventData data);

}  // namespace fsm
