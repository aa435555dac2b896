#pragma once
// A way back to an action's machine from a button handler that may run after
// the action's state was left. Such taps still fire their events on the
// owning machine, but never after the machine's object is gone.

#include "engine/core/handle.h"
#include "engine/scene/game_object.h"
#include "fsm/action.h"
#include "fsm/machine.h"

namespace ferrox::social {

class MachineLink {
 public:
  explicit MachineLink(const fsm::Action& action)
      : m_machine(&action.machine()), m_hasOwner(action.Owner() != nullptr) {
    if (m_hasOwner) m_owner = engine::GameObjectHandle(action.Owner());
  }

  bool Alive() const { return !m_hasOwner || m_owner.Get() != nullptr; }
  void Send(const fsm::EventParam& event) const {
    if (event.IsSet() && Alive()) m_machine->SendEvent(event.Id());
  }

 private:
  fsm::Machine* m_machine;
  engine::GameObjectHandle m_owner;
  bool m_hasOwner;
};

}  // namespace ferrox::social
