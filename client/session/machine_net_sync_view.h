#pragma once
// MachineNetSyncView — streams the machine variables flagged "network sync"
// of one machine through the NetworkView it sits next to. The list is built
// once, in type groups (bool, int, float, string, 2-vector, 3-vector,
// quaternion, rectangle, colour), each group in the machine's own order, so
// that sender and receivers, building it from the same machine, agree on the
// order. A colour travels as 16 bytes: r, g, b, a as little-endian floats.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/scene/component.h"
#include "fsm/fsm.h"
#include "fsm/variable.h"
#include "roomnet/network_view.h"

namespace ferrox::session {

enum class MachineNetVarTypes : int {
  Bool = 0,
  Int = 1,
  Float = 2,
  String = 3,
  Vector2 = 4,
  Vector3 = 5,
  Quaternion = 6,
  Rect = 7,
  Color = 8,
};

struct MachineNetVariableDefinition {
  std::string name;
  MachineNetVarTypes type = MachineNetVarTypes::Bool;
  fsm::Variable* variable = nullptr;  ///< lives as long as the observed machine's variables
};

class MachineNetSyncView : public engine::Cloneable<MachineNetSyncView, engine::Component>,
                           public roomnet::ViewObserver {
 public:
  engine::ComponentHandle<fsm::Fsm> observed;
  std::vector<MachineNetVariableDefinition> variableLOT;

  /// Observes `machine` and builds the variable list at once (one debug line per variable).
  void SetObserved(fsm::Fsm& machine);
  void OnSerializeView(roomnet::ViewStream& stream, const roomnet::MessageInfo& info) override;
  /// A copy observes the copied machine.
  void OnCloned(const engine::CloneMap& map) override;
  std::string TypeName() const override { return "MachineNetSyncView"; }

 private:
  void BuildList();
  /// False when the observed machine is gone or its variables were replaced since the list was built.
  bool ListValid();
  std::uint32_t m_generation = 0;
};

/// The 16-byte form of a colour and back (a form of another length reads as none).
std::array<std::uint8_t, 16> ColorToBytes(const fsm::Color& c);
bool ColorFromBytes(const std::uint8_t* bytes, std::size_t size, fsm::Color& out);

/// Whether the machine has a flagged variable of a type the checks count (any but rectangle).
bool HasCountedSyncVariable(const fsm::Machine& machine);
/// The object's and its children's views get synchronisation views in place
/// of the machines they observe; machines with flagged variables that no view
/// observes are logged.
void SanitizeObject(engine::GameObject& object);

}  // namespace ferrox::session
