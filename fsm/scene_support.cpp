// The state-machine layer's part of scene loading: "machines" on objects,
// object variables given by path, object paths in action parameters and
// events sent to objects.
#include <nlohmann/json.hpp>

#include "engine/data/load_context.h"
#include "engine/data/scene_loader.h"
#include "fsm/action_registry.h"
#include "fsm/definition_loader.h"
#include "fsm/fsm.h"
#include "fsm/runtime.h"
#include "fsm/send.h"

namespace fsm {
namespace {

// Resolves the path relative to the object that carries the machine, so the same definition can
// find different objects on different owners. A machine with no Fsm, or with one that is not
// attached, gets an empty reference, as there is no scene to search.
GameObjectRef ResolveForMachine(const Machine& m, std::string_view path) {
  Fsm* f = Fsm::Of(m);
  if (!f || !f->attached()) return {};
  engine::data::LoadContext ctx(f->scene(), "");
  return GameObjectRef(ctx.Resolve(path, &f->gameObject()));
}

// The single-key test keeps other object values from passing as a path: {"ref": "Door"} passes,
// while {"ref": "Door", "x": 1} and {"ref": 3} do not.
bool IsObjectPath(const nlohmann::json& j) {
  return j.is_object() && j.size() == 1 &&
         ((j.contains("ref") && j["ref"].is_string()) || (j.contains("template") && j["template"].is_string()));
}

void ReadMachines(engine::GameObject& o, const nlohmann::json& list, engine::data::LoadContext& ctx) {
  if (!list.is_array()) {
    ctx.Error("\"machines\" must be a list");
    return;
  }
  for (const auto& mj : list) {
    // Object variables may name scene objects; those are set once the scene exists.
    nlohmann::json copy = mj;
    std::vector<std::pair<std::string, nlohmann::json>> refs;
    if (copy.is_object() && copy.contains("variables") && copy["variables"].is_array())
      for (auto& v : copy["variables"])
        // Only scene-object variables take a path; any other kind reports the value as mistyped.
        if (v.is_object() && v.contains("value") && IsObjectPath(v["value"]) && v.contains("name") &&
            v["name"].is_string() && v.contains("type") && v["type"] == "gameobject") {
          // The path is set aside and null left in its place, because null is the sole gameobject
          // literal ValueFromJson accepts. The deferred task below fills the variable in.
          refs.emplace_back(v["name"].get<std::string>(), v["value"]);
          v["value"] = nullptr;
        }
    auto result =
        LoadDefinition(copy, {ctx.sceneName(), ctx.objectPath}, ActionRegistry::Instance(), Runtime::Instance());
    for (auto& e : result.errors) ctx.errors.push_back(std::move(e));
    for (auto& w : result.warnings) ctx.warnings.push_back(std::move(w));
    // The messages are already copied to the context, so a machine without a definition is skipped
    // and the rest of the list still loads.
    if (!result.definition) continue;
    Fsm& fsm = o.AddComponent<Fsm>(result.definition);
    ctx.component = "machine \"" + result.definition->name + "\"";
    // Each task owns copies of the name and path, since refs dies at the end of this pass and the
    // task runs later. The handle lets the task notice that its component has gone.
    for (const auto& ref : refs) {
      engine::ComponentHandle<Fsm> handle(&fsm);
      const std::string name = ref.first;
      const nlohmann::json path = ref.second;
      ctx.Defer([handle, name, path](engine::data::LoadContext& later) {
        Fsm* f = handle.Get();
        if (!f) return;
        // Resolve is given a template path with an "@" in front: {"template": "Enemy"} becomes
        // "@Enemy", while a ref is passed as written.
        std::string p = path.contains("ref") ? std::string() : std::string("@");
        p += path.contains("ref") ? path["ref"].get<std::string>() : path["template"].get<std::string>();
        engine::GameObject* target = later.Resolve(p, &f->gameObject());
        if (!target) {
          later.Error("variable \"" + name + "\": no object at path \"" + p + "\"");
          return;
        }
        if (Variable* v = f->machine().Variables().Find(name)) v->value = GameObjectRef(target);
      });
    }
    ctx.component.clear();
  }
}

}  // namespace

void InstallSceneSupport() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  engine::data::RegisterObjectKey("machines", ReadMachines);
  SetPathResolver(ResolveForMachine);
}

void SendToTarget(Machine& from, const EventTarget& target, EventId event, EventData data) {
  // Data set for the next send goes to every receiver, not just the first.
  data = from.GetRuntime().TakeNextEventData(std::move(data));
  // Passes data without moving it, because several machines may receive the same payload. The
  // excludeSelf test sits here, so the Self case, which bypasses this lambda, reaches the sender
  // regardless.
  auto deliver = [&](Machine& m) {
    if (target.excludeSelf && &m == &from) return;
    m.Receive(event, data);
  };
  switch (target.kind) {
    case EventTarget::Kind::Self:
      from.Receive(event, std::move(data));
      return;
    case EventTarget::Kind::BroadcastAll:
      from.GetRuntime().ForEachLive([&](Machine& m) {
        if (m.Accepts(event)) deliver(m);
      });
      return;
    case EventTarget::Kind::GameObject: {
      // The first Get reads the parameter, the second the object it refers to. With no object the
      // event is dropped without an error.
      engine::GameObject* o = target.object.Get().Get();
      if (!o) return;
      for (Machine* m : Fsm::MachinesOf(*o, target.sendToChildren)) deliver(*m);
      return;
    }
    case EventTarget::Kind::GameObjectFsm: {
      engine::GameObject* o = target.object.Get().Get();
      if (!o) return;
      if (Machine* m = Fsm::Find(*o, target.fsmName.Get())) deliver(*m);
      return;
    }
  }
}

}  // namespace fsm
