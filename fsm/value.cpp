/*
 * Names, copies, compares, prints and parses the values that variables hold. One number ties it
 * together: a VarKind is at once the index of the variant alternative and the position in the name
 * table, so all three orders must change together. Callers pass the wanted kind to ValueFromJson,
 * which fills its output only on success, and ValueToJson writes shapes that it can read back.
 * Arrays sit behind a shared pointer that may be null, so copying, comparing, printing and writing
 * each recurse through the items and handle null themselves.
 */
#include "fsm/value.h"

#include <array>
#include <cstdint>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "engine/scene/game_object.h"

namespace fsm {
namespace {

// Entry i names the enumerator with value i, for example "vector2" at 4 for VarKind::Vector2. A
// new kind needs its name at the matching position.
constexpr std::array<std::string_view, 13> kKindNames = {"bool",    "int",        "float", "string", "vector2",
                                                         "vector3", "quaternion", "rect",  "color",  "gameobject",
                                                         "object",  "enum",       "array"};

// %g keeps six significant digits and drops trailing zeros: 2.0 prints as "2", 1234567 as
// "1.23457e+06". The text is for reading, not for restoring the exact float.
std::string Num(float f) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", static_cast<double>(f));
  return buf;
}

// The length must match exactly, and out needs room for n floats. On failure out may already hold
// the leading numbers, so callers use it only after true.
bool Floats(const nlohmann::json& j, std::size_t n, float* out) {
  if (!j.is_array() || j.size() != n) return false;
  for (std::size_t i = 0; i < n; ++i) {
    if (!j[i].is_number()) return false;
    out[i] = j[i].get<float>();
  }
  return true;
}

}  // namespace

// The parser stores non-negative integers as unsigned, and they are tested first because a huge
// one would turn negative as int64: 18446744073709551615 would become -1 and pass. 2147483647 is
// accepted, 2147483648 is not, and neither is 3.0, which is a float.
bool IsInt32(const nlohmann::json& j) {
  if (j.is_number_unsigned()) return j.get<std::uint64_t>() <= static_cast<std::uint64_t>(INT32_MAX);
  if (!j.is_number_integer()) return false;
  const auto v = j.get<std::int64_t>();
  return v >= INT32_MIN && v <= INT32_MAX;
}

// The index is not checked, so kind must be one of the enumerators.
std::string_view KindName(VarKind kind) { return kKindNames[static_cast<std::size_t>(kind)]; }

bool KindFromName(std::string_view name, VarKind& kind) {
  for (std::size_t i = 0; i < kKindNames.size(); ++i) {
    if (kKindNames[i] == name) {
      kind = static_cast<VarKind>(i);
      return true;
    }
  }
  if (name == "colour") {
    kind = VarKind::Color;
    return true;
  }
  return false;
}

VarKind KindOf(const VarValue& v) { return static_cast<VarKind>(v.index()); }

// The type of each returned expression selects the variant alternative, so 0 and 0.0f are not
// interchangeable here. The quaternion constructor takes w first, and the default colour is opaque
// black. elementKind matters only for arrays, which start empty but never null.
VarValue DefaultValue(VarKind kind, VarKind elementKind) {
  switch (kind) {
    case VarKind::Bool:
      return false;
    case VarKind::Int:
      return 0;
    case VarKind::Float:
      return 0.0f;
    case VarKind::String:
      return std::string();
    case VarKind::Vector2:
      return glm::vec2(0);
    case VarKind::Vector3:
      return glm::vec3(0);
    case VarKind::Quaternion:
      return glm::quat(1, 0, 0, 0);
    case VarKind::Rect:
      return Rect{};
    case VarKind::Color:
      return Color{0, 0, 0, 1};
    case VarKind::GameObject:
      return GameObjectRef{};
    case VarKind::Object:
      return ObjectRef{};
    case VarKind::Enum:
      return EnumValue{};
    case VarKind::Array: {
      auto a = std::make_shared<ArrayValue>();
      a->elementKind = elementKind;
      return a;
    }
  }
  return false;
}

VarValue CopyValue(const VarValue& v) {
  if (auto* a = std::get_if<std::shared_ptr<ArrayValue>>(&v)) {
    auto copy = std::make_shared<ArrayValue>();
    // A null array comes out as an empty one with the default element kind, so the copy can be
    // used without a null test.
    if (*a) {
      copy->elementKind = (*a)->elementKind;
      copy->items.reserve((*a)->items.size());
      for (const auto& item : (*a)->items) copy->items.push_back(CopyValue(item));
    }
    return copy;
  }
  return v;
}

// Kinds are compared first, so int 1 and float 1 differ. Arrays are compared by content because ==
// on the shared pointers would only tell whether both are the same array. A null array equals
// another null one but not an empty one, and element kinds play no part.
bool ValuesEqual(const VarValue& a, const VarValue& b) {
  if (a.index() != b.index()) return false;
  auto* aa = std::get_if<std::shared_ptr<ArrayValue>>(&a);
  if (!aa) return a == b;
  auto* bb = std::get_if<std::shared_ptr<ArrayValue>>(&b);
  if (!*aa || !*bb) return !*aa && !*bb;
  if ((*aa)->items.size() != (*bb)->items.size()) return false;
  for (std::size_t i = 0; i < (*aa)->items.size(); ++i)
    if (!ValuesEqual((*aa)->items[i], (*bb)->items[i])) return false;
  return true;
}

// Strings are printed without quotes, even inside arrays, so the items "a" and "b" give [a, b]. A
// null array prints as [].
std::string ToText(const VarValue& v) {
  struct Visitor {
    std::string operator()(bool b) const { return b ? "true" : "false"; }
    std::string operator()(int i) const { return std::to_string(i); }
    std::string operator()(float f) const { return Num(f); }
    std::string operator()(const std::string& s) const { return s; }
    std::string operator()(const glm::vec2& p) const { return "(" + Num(p.x) + ", " + Num(p.y) + ")"; }
    std::string operator()(const glm::vec3& p) const {
      return "(" + Num(p.x) + ", " + Num(p.y) + ", " + Num(p.z) + ")";
    }
    std::string operator()(const glm::quat& q) const {
      return "(" + Num(q.x) + ", " + Num(q.y) + ", " + Num(q.z) + ", " + Num(q.w) + ")";
    }
    std::string operator()(const Rect& r) const {
      return "(x:" + Num(r.x) + ", y:" + Num(r.y) + ", w:" + Num(r.width) + ", h:" + Num(r.height) + ")";
    }
    std::string operator()(const Color& c) const {
      return "RGBA(" + Num(c.r) + ", " + Num(c.g) + ", " + Num(c.b) + ", " + Num(c.a) + ")";
    }
    std::string operator()(const GameObjectRef& r) const {
      const engine::GameObject* o = r.Get();
      return o ? o->name() : "none";
    }
    std::string operator()(const ObjectRef& r) const {
      const engine::Component* c = r.Get();
      return c ? c->TypeName() : "none";
    }
    std::string operator()(const EnumValue& e) const { return std::to_string(e.value); }
    std::string operator()(const std::shared_ptr<ArrayValue>& a) const {
      std::string s = "[";
      if (a) {
        for (std::size_t i = 0; i < a->items.size(); ++i) {
          if (i) s += ", ";
          s += ToText(a->items[i]);
        }
      }
      return s + "]";
    }
  };
  return std::visit(Visitor{}, v);
}

// In each case, break means the JSON has the wrong shape and leads to the shared error at the end,
// while a successful read returns directly. That order leaves out untouched on failure.
bool ValueFromJson(const nlohmann::json& j, VarKind kind, VarKind elementKind, VarValue& out, std::string& error) {
  float f[4];
  switch (kind) {
    case VarKind::Bool:
      if (!j.is_boolean()) break;
      out = j.get<bool>();
      return true;
    case VarKind::Int:
      if (!IsInt32(j)) break;
      out = j.get<int>();
      return true;
    case VarKind::Float:
      if (!j.is_number()) break;
      out = j.get<float>();
      return true;
    case VarKind::String:
      if (!j.is_string()) break;
      out = j.get<std::string>();
      return true;
    case VarKind::Vector2:
      if (!Floats(j, 2, f)) break;
      out = glm::vec2(f[0], f[1]);
      return true;
    case VarKind::Vector3:
      if (!Floats(j, 3, f)) break;
      out = glm::vec3(f[0], f[1], f[2]);
      return true;
    case VarKind::Quaternion:
      // [x, y, z, w], the order the values are printed in.
      if (!Floats(j, 4, f)) break;
      // glm takes w first, so [0, 0, 0, 1] becomes quat(1, 0, 0, 0), the identity.
      out = glm::quat(f[3], f[0], f[1], f[2]);
      return true;
    case VarKind::Rect:
      // Missing keys count as 0, so {"x": 5, "width": 10} gives (5, 0, 10, 0). A key that is
      // present but not a number rejects the whole rect.
      if (j.is_object()) {
        float r[4] = {0, 0, 0, 0};
        const char* keys[] = {"x", "y", "width", "height"};
        bool ok = true;
        for (int i = 0; i < 4; ++i)
          if (j.contains(keys[i])) {
            if (j[keys[i]].is_number())
              r[i] = j[keys[i]].get<float>();
            else
              ok = false;
          }
        if (!ok) break;
        out = Rect{r[0], r[1], r[2], r[3]};
        return true;
      }
      if (!Floats(j, 4, f)) break;
      out = Rect{f[0], f[1], f[2], f[3]};
      return true;
    case VarKind::Color:
      if (j.is_array() && j.size() == 3 && Floats(j, 3, f)) {
        out = Color{f[0], f[1], f[2], 1.0f};
        return true;
      }
      if (!Floats(j, 4, f)) break;
      out = Color{f[0], f[1], f[2], f[3]};
      return true;
    case VarKind::GameObject:
      if (!j.is_null()) break;
      out = GameObjectRef{};
      return true;
    case VarKind::Object:
      if (!j.is_null()) break;
      out = ObjectRef{};
      return true;
    case VarKind::Enum:
      if (!IsInt32(j)) break;
      out = EnumValue{j.get<int>()};
      return true;
    case VarKind::Array: {
      if (!j.is_array()) break;
      auto a = std::make_shared<ArrayValue>();
      a->elementKind = elementKind;
      for (std::size_t i = 0; i < j.size(); ++i) {
        VarValue item;
        // Nested arrays always get int elements, since just one element kind is passed down. The
        // index is put before the inner message: [1, "x"] read as ints fails with: element 1:
        // expected int, got "x".
        if (!ValueFromJson(j[i], elementKind, VarKind::Int, item, error)) {
          error = "element " + std::to_string(i) + ": " + error;
          return false;
        }
        a->items.push_back(std::move(item));
      }
      out = std::move(a);
      return true;
    }
  }
  error = "expected " + std::string(KindName(kind)) + ", got " + j.dump();
  // Caps the message at 120 characters, 117 of text plus the dots, as the dumped JSON can be long.
  if (error.size() > 120) error = error.substr(0, 117) + "...";
  return false;
}

nlohmann::json ValueToJson(const VarValue& v) {
  struct Visitor {
    nlohmann::json operator()(bool b) const { return b; }
    nlohmann::json operator()(int i) const { return i; }
    nlohmann::json operator()(float f) const { return f; }
    nlohmann::json operator()(const std::string& s) const { return s; }
    nlohmann::json operator()(const glm::vec2& p) const { return {p.x, p.y}; }
    nlohmann::json operator()(const glm::vec3& p) const { return {p.x, p.y, p.z}; }
    nlohmann::json operator()(const glm::quat& q) const { return {q.x, q.y, q.z, q.w}; }
    nlohmann::json operator()(const Rect& r) const { return {r.x, r.y, r.width, r.height}; }
    nlohmann::json operator()(const Color& c) const { return {c.r, c.g, c.b, c.a}; }
    // References have no literal form, so they are written as null and read back as none.
    nlohmann::json operator()(const GameObjectRef&) const { return nullptr; }
    nlohmann::json operator()(const ObjectRef&) const { return nullptr; }
    nlohmann::json operator()(const EnumValue& e) const { return e.value; }
    nlohmann::json operator()(const std::shared_ptr<ArrayValue>& a) const {
      nlohmann::json out = nlohmann::json::array();
      if (a)
        for (const auto& item : a->items) out.push_back(ValueToJson(item));
      return out;
    }
  };
  return std::visit(Visitor{}, v);
}

}  // namespace fsm
