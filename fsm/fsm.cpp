/*
 * Ties a machine to an engine component, whose callbacks build, start, update and stop it. Ensure
 * is where the machine gets created, from the definition plus any variable values a copied
 * component brought along. A copy shares the definition and the runtime pointer but builds its own
 * machine. OnCloned has to run before that build, since it edits the values still waiting to be
 * applied.
 */
#include "fsm/fsm.h"

#include <cassert>

#include "engine/runtime/engine.h"
#include "engine/runtime/time.h"
#include "fsm/runtime.h"

namespace fsm {

Fsm::Fsm(std::shared_ptr<const Definition> def, Runtime* runtime) : def_(std::move(def)), runtime_(runtime) {}

// machine_ and started_ keep their defaults, so the copy begins at the start state whatever the
// source is doing. A source that was never built passes on the values it is itself still holding.
Fsm::Fsm(const Fsm& other)
    : engine::Cloneable<Fsm, engine::Behaviour>(other), MachineHost(other), def_(other.def_), runtime_(other.runtime_) {
  if (other.machine_)
    initialVars_ = std::make_unique<VariableSet>(other.machine_->Variables().Clone());
  else if (other.initialVars_)
    initialVars_ = std::make_unique<VariableSet>(other.initialVars_->Clone());
}

Fsm::~Fsm() = default;

void Fsm::Ensure() {
  if (machine_) return;
  assert(def_ && "Fsm without a definition");
  machine_ = std::make_unique<Machine>(def_, runtime_ ? *runtime_ : Runtime::Instance(), this);
  if (initialVars_) {
    for (const auto& v : initialVars_->All())
      if (Variable* mine = machine_->Variables().Find(v->name)) mine->value = CopyValue(v->value);
    initialVars_.reset();
  }
  std::vector<std::string> errors;
  // A failed build is logged, not thrown; the machine then stays unbuilt and its Start does
  // nothing.
  if (!machine_->Build(&errors))
    for (const auto& e : errors) machine_->GetRuntime().Log(LogLevel::Error, e);
}

Machine& Fsm::machine() {
  Ensure();
  return *machine_;
}

const std::string& Fsm::FsmName() const {
  static const std::string none;
  return def_ ? def_->name : none;
}

void Fsm::Awake() { Ensure(); }

void Fsm::OnEnable() {
  // started_ is set only in Start, which also builds the machine, so machine_ is not null here.
  if (started_) machine_->Start();  // re-enabled: restart; the first start waits for Start()
}

void Fsm::Start() {
  started_ = true;
  machine().Start();
}

void Fsm::Update() {
  if (machine_) machine_->Update(engine::Time::deltaTime());
}

void Fsm::OnDisable() {
  if (machine_) machine_->Stop();
}

void Fsm::OnDestroy() {
  if (machine_) machine_->Stop();
}

void Fsm::OnCloned(const engine::CloneMap& map) {
  if (!initialVars_) return;
  for (const auto& v : initialVars_->All())
    if (auto* h = v->As<GameObjectRef>()) *h = map.Map(*h);
}

std::string Fsm::HostName() const { return attached() ? gameObject().Path() : std::string("(detached)"); }

// Gives null for a machine without a host too, as dynamic_cast passes null through.
Fsm* Fsm::Of(const Machine& m) { return dynamic_cast<Fsm*>(m.Host()); }

std::vector<Machine*> Fsm::MachinesOf(const engine::GameObject& o, bool withChildren) {
  std::vector<Machine*> out;
  const auto comps = withChildren ? o.GetComponentsInChildren<Fsm>() : o.GetComponents<Fsm>();
  // Skips machines that are unbuilt or stopped, whereas Find also returns a stopped one.
  for (Fsm* f : comps)
    if (f->machine_ && f->machine_->Running()) out.push_back(f->machine_.get());
  return out;
}

Machine* Fsm::Find(const engine::GameObject& o, std::string_view name) {
  for (Fsm* f : o.GetComponents<Fsm>())
    if (f->FsmName() == name && f->machine_) return f->machine_.get();
  return nullptr;
}

// --- Engine-side pieces of the core ------------------------------------------

engine::GameObject* Action::Owner() const {
  fsm::Fsm* f = fsm::Fsm::Of(*m_machine);
  return f && f->attached() ? &f->gameObject() : nullptr;
}

}  // namespace fsm
