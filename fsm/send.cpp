#include "fsm/send.h"

#include "fsm/machine.h"
#include "fsm/runtime.h"

namespace fsm {

// Object targets need the engine; until the component layer provides them
// only self and broadcast are delivered here.
void SendToTarget(Machine& from, const EventTarget& target, EventId event, EventData data) {
  switch (target.kind) {
    case EventTarget::Kind::Self:
      from.SendEvent(event, std::move(data));
      return;
    case EventTarget::Kind::BroadcastAll:
      from.GetRuntime().ForEachLive([&](Machine& m) {
        if (target.excludeSelf && &m == &from) return;
        if (m.Handles(event)) m.SendEvent(event, data);
      });
      return;
    default:
      return;
  }
}

}  // namespace fsm
