/*
 * Converts values between the engine's type and the wire type by switching on the type tag and
 * copying the content across. Arrays and maps recurse through the same functions, so nesting is
 * kept, and the list overloads carry call arguments and spawn data element by element. A type
 * without a counterpart becomes an empty value instead of an error.
 */
#include "roomnet/engine_value.h"

namespace roomnet {

Value FromEngine(const engine::Value& v) {
  using T = engine::ValueType;
  switch (v.type()) {
    case T::Bool:
      return Value(v.AsBool());
    case T::Int:
      return Value(int(v.AsInt()));
    case T::Long:
      return Value(std::int64_t(v.AsLong()));
    case T::Float:
      return Value(v.AsFloat());
    case T::Double:
      return Value(v.AsDouble());
    case T::String:
      return Value(v.AsString());
    case T::Vec2:
      return Value(Vec2{v.AsVec2().x, v.AsVec2().y});
    case T::Vec3:
      return Value(Vec3{v.AsVec3().x, v.AsVec3().y, v.AsVec3().z});
    case T::Quat:
      return Value(Quat{v.AsQuat().x, v.AsQuat().y, v.AsQuat().z, v.AsQuat().w});
    case T::Rect:
      return Value(Rect{v.AsRect().x, v.AsRect().y, v.AsRect().width, v.AsRect().height});
    case T::Color:
      return Value(Color{v.AsColor().r, v.AsColor().g, v.AsColor().b, v.AsColor().a});
    case T::Bytes:
      return Value(Bytes(v.AsBytes().begin(), v.AsBytes().end()));
    case T::Array:
      return Value(FromEngine(v.AsArray()));
    case T::Map: {
      ValueMap m;
      for (const auto& [k, e] : v.AsMap()) m[k] = FromEngine(e);
      return Value(std::move(m));
    }
    // Types not listed above end here as null, also inside an array or map, so the elements after
    // them keep their index.
    default:
      return Value();
  }
}

engine::Value ToEngine(const Value& v) {
  // Each Get result is dereferenced without a null check, which relies on the case label naming
  // the same type as the Get; a new case must keep that pairing.
  switch (v.type()) {
    case ValueType::Bool:
      return engine::Value(*v.Get<bool>());
    case ValueType::Int:
      return engine::Value(*v.Get<std::int32_t>());
    case ValueType::Long:
      return engine::Value(*v.Get<std::int64_t>());
    case ValueType::Float:
      return engine::Value(*v.Get<float>());
    case ValueType::Double:
      return engine::Value(*v.Get<double>());
    case ValueType::String:
      return engine::Value(*v.Get<std::string>());
    case ValueType::Bytes:
      return engine::Value(engine::Bytes(v.Get<Bytes>()->begin(), v.Get<Bytes>()->end()));
    case ValueType::Vec2:
      return engine::Value(engine::Vec2(v.Get<Vec2>()->x, v.Get<Vec2>()->y));
    case ValueType::Vec3: {
      auto p = *v.Get<Vec3>();
      return engine::Value(engine::Vec3(p.x, p.y, p.z));
    }
    case ValueType::Quat: {
      auto q = *v.Get<Quat>();
      // The wire form is x, y, z, w, so the identity {0, 0, 0, 1} becomes Quat(1, 0, 0, 0) here.
      return engine::Value(engine::Quat(q.w, q.x, q.y, q.z));  // glm takes w first
    }
    case ValueType::Color: {
      auto c = *v.Get<Color>();
      return engine::Value(engine::Color{c.r, c.g, c.b, c.a});
    }
    case ValueType::Rect: {
      auto r = *v.Get<Rect>();
      return engine::Value(engine::Rect{r.x, r.y, r.width, r.height});
    }
    case ValueType::List:
      return engine::Value(ToEngine(v.AsList()));
    case ValueType::Map: {
      engine::Value::Map m;
      for (const auto& [k, e] : v.AsMap()) m.emplace(k, ToEngine(e));
      return engine::Value(std::move(m));
    }
    case ValueType::Null:
      break;
  }
  return engine::Value();
}

// Keeps length and order, since the receiver tells arguments apart by position; an empty list
// gives an empty list.
ValueList FromEngine(const engine::ParamArr& list) {
  ValueList out;
  out.reserve(list.size());
  for (const auto& v : list) out.push_back(FromEngine(v));
  return out;
}

engine::ParamArr ToEngine(const ValueList& list) {
  engine::ParamArr out;
  out.reserve(list.size());
  for (const auto& v : list) out.push_back(ToEngine(v));
  return out;
}

}  // namespace roomnet
