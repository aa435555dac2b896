/*
 * Looks up registered component types by name and moves JSON into and out of their fields. Apply()
 * finds the FieldInfo for a key and runs its setter; JSON exceptions from the setter, such as
 * those of the checks in detail, become errors in the LoadContext. Reference fields only queue a
 * fix-up there, which reaches ResolveRefJson() when RunDeferred() runs. SetField() drives the same
 * path for a single field at runtime.
 */
#include "engine/data/component_registry.h"

#include <algorithm>
#include <cstdint>

#include "engine/scene/game_object.h"

namespace engine::data {

namespace detail {

// A whole number passes for a float field, but 3.0 is refused for an integer field because the
// parser stores it as a float.
void CheckArithmetic(const nlohmann::json& j, bool isBool, bool isIntegral) {
  const char* want = nullptr;
  if (isBool && !j.is_boolean())
    want = "true or false";
  else if (!isBool && isIntegral && !j.is_number_integer())
    want = "an integer";
  else if (!isBool && !isIntegral && !j.is_number())
    want = "a number";
  if (want) throw nlohmann::json::type_error::create(302, std::string("expected ") + want + ", got " + j.dump(), &j);
}

// Expects an integer, so CheckArithmetic() has to run first. For a std::uint8_t field the limits
// are 0 and 255, and 300 throws.
void CheckRange(const nlohmann::json& j, long double min, long double max) {
  // Read as signed, an unsigned value above the int64 maximum would turn negative:
  // 18446744073709551615 would become -1.
  const long double v = j.is_number_unsigned() ? static_cast<long double>(j.get<std::uint64_t>())
                                               : static_cast<long double>(j.get<std::int64_t>());
  if (v < min || v > max) throw nlohmann::json::type_error::create(302, "integer " + j.dump() + " out of range", &j);
}

// isNull separates a deliberate null, which clears the field, from a failure, which also returns
// nullptr but has been reported to ctx.
GameObject* ResolveRefJson(const nlohmann::json& j, const GameObject* from, LoadContext& ctx, bool& isNull) {
  isNull = j.is_null();
  if (isNull) return nullptr;
  std::string path;
  if (j.is_object() && j.size() == 1 && j.contains("ref") && j["ref"].is_string()) {
    path = j["ref"].get<std::string>();
  } else if (j.is_object() && j.size() == 1 && j.contains("template") && j["template"].is_string()) {
    // The @ prefix selects the template branch of LoadContext::Resolve().
    path = "@" + j["template"].get<std::string>();
  } else {
    ctx.Error("expected {\"ref\": \"path\"}, {\"template\": \"name\"} or null, got " + j.dump());
    return nullptr;
  }
  GameObject* target = ctx.Resolve(path, from);
  if (!target) ctx.Error("no object at path \"" + path + "\"");
  return target;
}

}  // namespace detail

// If a name was registered twice, the first entry wins. The pointer leads into fields_, so adding
// a field later may invalidate it.
const ComponentTypeBase::FieldInfo* ComponentTypeBase::FindField(std::string_view name) const {
  for (const auto& f : fields_)
    if (f.name == name) return &f;
  return nullptr;
}

void ComponentTypeBase::Apply(Component& c, const nlohmann::json& fields, LoadContext& ctx) const {
  if (fields.is_null()) return;
  if (!fields.is_object()) {
    ctx.Error("\"fields\" must be an object");
    return;
  }
  for (auto it = fields.begin(); it != fields.end(); ++it) {
    const FieldInfo* f = FindField(it.key());
    if (!f) {
      ctx.Error("unknown field \"" + it.key() + "\"");
      continue;
    }
    // Caught per field, so one bad value does not keep the remaining fields from being applied.
    try {
      f->set(c, *it, ctx);
    } catch (const nlohmann::json::exception& e) {
      std::string what = e.what();
      // "[json.exception.type_error.302] expected ..." -> "expected ..."
      if (auto p = what.find("] "); p != std::string::npos) what = what.substr(p + 2);
      ctx.Error("field \"" + it.key() + "\": " + what);
    }
  }
}

bool ComponentTypeBase::SetField(Component& c, std::string_view field, const nlohmann::json& value,
                                 std::string& error) const {
  LoadContext ctx(c.scene(), "runtime");
  ctx.object = &c.gameObject();
  ctx.objectPath = c.gameObject().Path();
  ctx.component = name_;
  Apply(c, nlohmann::json{{std::string(field), value}}, ctx);
  // Reference fields are assigned, and report their errors, only in this call, so it must come
  // before errors is tested.
  ctx.RunDeferred();
  if (ctx.errors.empty()) return true;
  error = ctx.errors.front();
  return false;
}

nlohmann::json ComponentTypeBase::GetField(const Component& c, std::string_view field) const {
  const FieldInfo* f = FindField(field);
  return f ? f->get(c) : nlohmann::json();
}

std::vector<std::string> ComponentTypeBase::FieldNames() const {
  std::vector<std::string> out;
  for (const auto& f : fields_) out.push_back(f.name);
  return out;
}

MemberKind ComponentTypeBase::KindOf(std::string_view member) const {
  const FieldInfo* f = FindField(member);
  return f ? f->kind : MemberKind::None;
}

ComponentRegistry& ComponentRegistry::Instance() {
  static ComponentRegistry registry;
  return registry;
}

const ComponentTypeBase* ComponentRegistry::Find(std::string_view name) const {
  auto it = types_.find(std::string(name));
  return it == types_.end() ? nullptr : it->second.get();
}

const ComponentTypeBase* ComponentRegistry::TypeOf(const Component& c) const {
  for (const auto& [_, t] : types_)
    if (t->Is(c)) return t.get();
  return nullptr;
}

std::vector<std::string> ComponentRegistry::Names() const {
  std::vector<std::string> out;
  for (const auto& [name, _] : types_) out.push_back(name);
  // unordered_map iterates in no specified order; sorting gives callers a stable list.
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace engine::data
