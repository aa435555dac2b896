#pragma once
// Fsm: the engine component that carries one machine. An object may carry
// several (each with its own name). The machine is built on Awake, enters its
// start state on Start (the first frame after the object went live), runs one
// Update per frame, and leaves the live list on OnDisable/OnDestroy; when the
// component is enabled again it restarts from the start state.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/scene/behaviour.h"
#include "engine/scene/component.h"
#include "engine/scene/game_object.h"
#include "fsm/definition.h"
#include "fsm/machine.h"

namespace fsm {

class Runtime;

class Fsm : public engine::Cloneable<Fsm, engine::Behaviour>, public MachineHost {
 public:
  Fsm() = default;
  explicit Fsm(std::shared_ptr<const Definition> def, Runtime* runtime = nullptr);
  /// Copies the definition and the current variable values (Instantiate).
  Fsm(const Fsm& other);
  ~Fsm() override;

  /// The machine; built on Awake (or on first call).
  Machine& machine();
  const std::string& FsmName() const;
  std::shared_ptr<const Definition> definition() const { return def_; }

  void Awake() override;
  void OnEnable() override;
  void Start() override;
  void Update() override;
  void OnDisable() override;
  void OnDestroy() override;
  /// Object variables that pointed into the copied tree point into the copy.
  void OnCloned(const engine::CloneMap& map) override;
  std::string TypeName() const override { return "Fsm"; }
  std::string HostName() const override;

  /// The component that carries `m`, or null (machines built outside a scene).
  static Fsm* Of(const Machine& m);
  /// The machines of an object, optionally with its children's (active ones only).
  static std::vector<Machine*> MachinesOf(const engine::GameObject& o, bool withChildren);
  /// The machine called `name` on the object, or null.
  static Machine* Find(const engine::GameObject& o, std::string_view name);

 private:
  void Ensure();

  std::shared_ptr<const Definition> def_;
  Runtime* runtime_ = nullptr;
  std::unique_ptr<VariableSet> initialVars_;  // values carried over by a copy
  std::unique_ptr<Machine> machine_;
  bool started_ = false;
};

/// Makes scenes read "machines" on objects and object paths in parameters.
/// Idempotent; call once before loading scenes.
void InstallSceneSupport();

}  // namespace fsm
