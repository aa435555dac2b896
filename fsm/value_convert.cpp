/*
 * Translates between the kind-tagged variant and the engine's Value, going through arrays item by
 * item. A Value does not record every machine kind: an enum leaves as a plain int and a component
 * reference as none. FromValue therefore needs the wanted kind from its caller, and a trip through
 * both functions restores an enum's number but loses the component.
 */
#include "fsm/value_convert.h"

namespace fsm {

engine::Value ToValue(const VarValue& v) {
  struct Visitor {
    engine::Value operator()(bool b) const { return b; }
    engine::Value operator()(int i) const { return std::int32_t(i); }
    engine::Value operator()(float f) const { return f; }
    engine::Value operator()(const std::string& s) const { return s; }
    engine::Value operator()(const glm::vec2& p) const { return engine::Vec2(p); }
    engine::Value operator()(const glm::vec3& p) const { return engine::Vec3(p); }
    engine::Value operator()(const glm::quat& q) const { return engine::Quat(q); }
    engine::Value operator()(const Rect& r) const { return r; }
    engine::Value operator()(const Color& c) const { return c; }
    engine::Value operator()(const GameObjectRef& r) const { return r; }
    engine::Value operator()(const ObjectRef&) const { return {}; }
    engine::Value operator()(const EnumValue& e) const { return std::int32_t(e.value); }
    // A null array becomes an empty Value array, so the receiver cannot tell the two apart.
    engine::Value operator()(const std::shared_ptr<ArrayValue>& a) const {
      engine::Value::Array out;
      if (a)
        for (const auto& item : a->items) out.push_back(ToValue(item));
      return out;
    }
  };
  return std::visit(Visitor{}, v);
}

// Each case checks the incoming type before reading it and assigns out last, so a false return
// leaves out as it was. Only the numeric kinds accept more than their own type; a bool is not
// taken from a number.
bool FromValue(const engine::Value& in, VarKind kind, VarKind elementKind, VarValue& out) {
  using T = engine::ValueType;
  const T t = in.type();
  switch (kind) {
    case VarKind::Bool:
      if (t != T::Bool) return false;
      out = in.AsBool();
      return true;
    case VarKind::Int:
      if (!in.IsNumber()) return false;
      out = int(in.AsInt());
      return true;
    case VarKind::Float:
      if (!in.IsNumber()) return false;
      out = in.AsFloat();
      return true;
    case VarKind::String:
      if (t != T::String) return false;
      out = in.AsString();
      return true;
    case VarKind::Vector2:
      if (t != T::Vec2) return false;
      out = glm::vec2(in.AsVec2());
      return true;
    case VarKind::Vector3:
      if (t != T::Vec3) return false;
      out = glm::vec3(in.AsVec3());
      return true;
    case VarKind::Quaternion:
      if (t != T::Quat) return false;
      out = glm::quat(in.AsQuat());
      return true;
    case VarKind::Rect:
      if (t != T::Rect) return false;
      out = in.AsRect();
      return true;
    case VarKind::Color:
      if (t != T::Color) return false;
      out = in.AsColor();
      return true;
    case VarKind::GameObject:
      if (t != T::Object && t != T::None) return false;
      out = in.AsObject();
      return true;
    case VarKind::Object:
      // A component cannot be carried by a Value here, so none is the only input accepted and it
      // clears the reference.
      if (t != T::None) return false;
      out = ObjectRef{};
      return true;
    case VarKind::Enum:
      if (!in.IsNumber()) return false;
      out = EnumValue{int(in.AsInt())};
      return true;
    case VarKind::Array: {
      if (t != T::Array) return false;
      auto a = std::make_shared<ArrayValue>();
      a->elementKind = elementKind;
      for (const auto& item : in.AsArray()) {
        VarValue v;
        // One unsuitable element rejects the whole array: for float elements, 1 and 2.5 are read,
        // but adding "x" makes the call fail. Nested arrays are read with int elements.
        if (!FromValue(item, elementKind, VarKind::Int, v)) return false;
        a->items.push_back(std::move(v));
      }
      out = std::move(a);
      return true;
    }
  }
  return false;
}

}  // namespace fsm
