/*
 * Mirrors flagged machine variables between players as a plain sequence of values on a
 * NetworkView's stream. SanitizeObject swaps each machine a view observes for a
 * MachineNetSyncView, whose SetObserved builds the variable list; OnSerializeView then walks that
 * list in the same order for writing and for reading. The list holds raw pointers into the
 * machine's variables, so each pass first goes through ListValid, which rebuilds it when the
 * variable set's generation has moved on.
 */
#include "client/session/machine_net_sync_view.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "client/session/net_names.h"
#include "engine/scene/game_object.h"
#include "fsm/machine.h"

namespace ferrox::session {
namespace {

// Streamed kinds, in the order of the type groups.
constexpr fsm::VarKind kGroupOrder[] = {fsm::VarKind::Bool,       fsm::VarKind::Int,     fsm::VarKind::Float,
                                        fsm::VarKind::String,     fsm::VarKind::Vector2, fsm::VarKind::Vector3,
                                        fsm::VarKind::Quaternion, fsm::VarKind::Rect,    fsm::VarKind::Color};

// The cast needs both enumerations to give the same number to each of the nine streamed kinds;
// renumbering one alone would send values through the wrong case.
MachineNetVarTypes TypeOf(fsm::VarKind k) { return static_cast<MachineNetVarTypes>(static_cast<int>(k)); }

// Shifting the bit pattern instead of copying memory fixes the byte order whatever the host uses:
// 1.0f is 0x3F800000 and is written as 00 00 80 3F.
void PutFloat(std::uint8_t* out, float f) {
  auto bits = std::bit_cast<std::uint32_t>(f);
  for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(bits >> (8 * i));
}

float GetFloat(const std::uint8_t* in) {
  std::uint32_t bits = 0;
  for (int i = 0; i < 4; ++i) bits |= std::uint32_t(in[i]) << (8 * i);
  return std::bit_cast<float>(bits);
}

}  // namespace

std::array<std::uint8_t, 16> ColorToBytes(const fsm::Color& c) {
  std::array<std::uint8_t, 16> out{};
  PutFloat(out.data(), c.r);
  PutFloat(out.data() + 4, c.g);
  PutFloat(out.data() + 8, c.b);
  PutFloat(out.data() + 12, c.a);
  return out;
}

// The size is checked before any byte is read, and `out` stays untouched on a mismatch.
bool ColorFromBytes(const std::uint8_t* bytes, std::size_t size, fsm::Color& out) {
  if (size != 16) return false;
  out = fsm::Color{GetFloat(bytes), GetFloat(bytes + 4), GetFloat(bytes + 8), GetFloat(bytes + 12)};
  return true;
}

// The upper bound on the kind leaves out every kind numbered above Color, which the stream has no
// case for. Rectangles are streamed all the same; a machine whose only flagged variable is a
// rectangle is just not counted here.
bool HasCountedSyncVariable(const fsm::Machine& machine) {
  for (const auto& v : machine.Variables().All())
    if (v->networkSync && v->kind <= fsm::VarKind::Color && v->kind != fsm::VarKind::Rect) return true;
  return false;
}

void MachineNetSyncView::SetObserved(fsm::Fsm& machine) {
  observed = engine::ComponentHandle<fsm::Fsm>(&machine);
  BuildList();
}

void MachineNetSyncView::BuildList() {
  variableLOT.clear();
  fsm::Fsm* f = observed.Get();
  if (!f) return;
  fsm::VariableSet& vars = f->machine().Variables();
  // Remembered together with the pointers taken below, so that ListValid can tell when they belong
  // to an older variable set.
  m_generation = vars.Generation();
  // One pass over all variables per kind gives the grouping without a sort: flagged variables
  // declared as int a, bool b, int c are listed as b, a, c.
  for (fsm::VarKind kind : kGroupOrder)
    for (const auto& v : vars.All()) {
      if (!v->networkSync || v->kind != kind) continue;
      variableLOT.push_back({v->name, TypeOf(kind), v.get()});
      NetDebug("MachineNetSyncView: " + std::string(fsm::KindName(kind)) + " variable \"" + v->name +
               "\" of machine \"" + f->FsmName() + "\" on \"" + f->gameObject().name() + "\" is synchronised");
    }
}

// Must run before any `variable` pointer in the list is used. A changed generation rebuilds the
// list and still counts as valid; only a missing machine gives false.
bool MachineNetSyncView::ListValid() {
  fsm::Fsm* f = observed.Get();
  if (!f) return false;
  if (f->machine().Variables().Generation() != m_generation) BuildList();
  return true;
}

// Values travel without name or type, so position alone pairs them. Adding a kind means extending
// kGroupOrder and both switches together, or the later values shift on one side.
void MachineNetSyncView::OnSerializeView(roomnet::ViewStream& stream, const roomnet::MessageInfo&) {
  if (!ListValid()) return;
  if (stream.isWriting()) {
    for (const auto& d : variableLOT) {
      const fsm::VarValue& v = d.variable->value;
      switch (d.type) {
        case MachineNetVarTypes::Bool:
          stream.SendNext(std::get<bool>(v));
          break;
        case MachineNetVarTypes::Int:
          stream.SendNext(std::get<int>(v));
          break;
        case MachineNetVarTypes::Float:
          stream.SendNext(std::get<float>(v));
          break;
        case MachineNetVarTypes::String:
          stream.SendNext(std::get<std::string>(v));
          break;
        case MachineNetVarTypes::Vector2:
          stream.SendNext(std::get<glm::vec2>(v));
          break;
        case MachineNetVarTypes::Vector3:
          stream.SendNext(std::get<glm::vec3>(v));
          break;
        case MachineNetVarTypes::Quaternion:
          stream.SendNext(std::get<glm::quat>(v));
          break;
        case MachineNetVarTypes::Rect:
          stream.SendNext(std::get<fsm::Rect>(v));
          break;
        case MachineNetVarTypes::Color: {
          auto b = ColorToBytes(std::get<fsm::Color>(v));
          stream.SendNext(engine::Bytes(b.begin(), b.end()));
          break;
        }
      }
    }
    return;
  }
  for (const auto& d : variableLOT) {
    // One value is taken per entry before anything is decided, which keeps the following entries
    // aligned even when this one is skipped.
    const engine::Value in = stream.ReceiveNext();
    if (in.IsNone()) continue;  // the writer wrote fewer: keep what we have
    fsm::VarValue& v = d.variable->value;
    switch (d.type) {
      case MachineNetVarTypes::Bool:
        v = in.AsBool();
        break;
      case MachineNetVarTypes::Int:
        v = in.AsInt();
        break;
      case MachineNetVarTypes::Float:
        v = in.AsFloat();
        break;
      case MachineNetVarTypes::String:
        v = in.AsString();
        break;
      case MachineNetVarTypes::Vector2:
        v = in.AsVec2();
        break;
      case MachineNetVarTypes::Vector3:
        v = in.AsVec3();
        break;
      case MachineNetVarTypes::Quaternion:
        v = in.AsQuat();
        break;
      case MachineNetVarTypes::Rect:
        v = in.AsRect();
        break;
      case MachineNetVarTypes::Color: {
        const engine::Bytes& b = in.AsBytes();
        fsm::Color c;
        // A byte array that is not 16 long leaves the variable's colour as it was.
        if (ColorFromBytes(b.data(), b.size(), c)) v = c;
        break;
      }
    }
  }
}

void MachineNetSyncView::OnCloned(const engine::CloneMap& map) {
  observed = engine::ComponentHandle<fsm::Fsm>(static_cast<fsm::Fsm*>(map.Map(observed.Get())));
  // The copied entries still point at the original machine's variables; keeping them would make
  // the copy read and write the original's values.
  variableLOT.clear();
  m_generation = 0;  // rebuilt on first use, against the copy's variables
}

void SanitizeObject(engine::GameObject& object) {
  std::vector<roomnet::NetworkView*> views = object.GetComponentsInChildren<roomnet::NetworkView>(true);
  std::vector<fsm::Fsm*> flagged;
  for (fsm::Fsm* f : object.GetComponentsInChildren<fsm::Fsm>(true))
    if (HasCountedSyncVariable(f->machine())) flagged.push_back(f);
  NetDebug("found fsm to observe : " + std::to_string(flagged.size()));

  // Accepts a machine observed directly or through a synchronisation view, so an object that has
  // already been converted raises no false report.
  auto observedBySomeView = [&](fsm::Fsm* f) {
    for (roomnet::NetworkView* v : views)
      for (const auto& h : v->observed) {
        engine::Component* c = h.Get();
        if (c == f) return true;
        if (auto* s = dynamic_cast<MachineNetSyncView*>(c); s && s->observed.Get() == f) return true;
      }
    return false;
  };
  for (fsm::Fsm* f : flagged)
    if (!observedBySomeView(f))
      NetError("MachineNetSyncView: the machine \"" + f->FsmName() + "\" on \"" + f->gameObject().Path() +
               "\" has variables flagged for synchronisation, but no NetworkView observes it");

  // Handles are replaced in place, so each view keeps the number and order of its observed
  // entries. On a second run they no longer hold an Fsm and are skipped, so no second
  // synchronisation view is added.
  for (roomnet::NetworkView* v : views)
    for (auto& h : v->observed) {
      auto* f = dynamic_cast<fsm::Fsm*>(h.Get());
      if (!f) continue;
      NetDebug("switching observed");
      // The new component goes on the view's object, which may differ from the one carrying the
      // machine.
      auto& sync = v->gameObject().AddComponent<MachineNetSyncView>();
      sync.SetObserved(*f);
      h = engine::ComponentHandle<engine::Component>(&sync);
    }
}

}  // namespace ferrox::session
