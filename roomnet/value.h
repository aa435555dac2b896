// roomnet::Value — the loosely typed value of the room service's wire layer
// (properties, remote-call arguments, instantiation data, streamed state).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace roomproto {
class Value;
class Property;
}  // namespace roomproto

namespace roomnet {

struct Vec2 {
  float x = 0, y = 0;
  bool operator==(const Vec2&) const = default;
};
struct Vec3 {
  float x = 0, y = 0, z = 0;
  bool operator==(const Vec3&) const = default;
};
struct Quat {
  float x = 0, y = 0, z = 0, w = 1;
  bool operator==(const Quat&) const = default;
};
struct Color {
  float r = 0, g = 0, b = 0, a = 1;
  bool operator==(const Color&) const = default;
};
struct Rect {
  float x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Rect&) const = default;
};

class Value;
using ValueList = std::vector<Value>;
/// String-keyed map; ordered so that encodings are deterministic.
using ValueMap = std::map<std::string, Value>;
using Bytes = std::vector<std::uint8_t>;

enum class ValueType { Null, Bool, Int, Long, Float, Double, String, Bytes, Vec2, Vec3, Quat, Color, Rect, List, Map };

class Value {
 public:
  using Storage = std::variant<std::monostate, bool, std::int32_t, std::int64_t, float, double, std::string, Bytes,
                               Vec2, Vec3, Quat, Color, Rect, std::shared_ptr<ValueList>, std::shared_ptr<ValueMap>>;

  Value() = default;
  Value(bool v) : m_v(v) {}
  Value(int v) : m_v(std::int32_t(v)) {}
  Value(std::int64_t v) : m_v(v) {}
  Value(float v) : m_v(v) {}
  Value(double v) : m_v(v) {}
  Value(const char* v) : m_v(std::string(v)) {}
  Value(std::string v) : m_v(std::move(v)) {}
  Value(Bytes v) : m_v(std::move(v)) {}
  Value(Vec2 v) : m_v(v) {}
  Value(Vec3 v) : m_v(v) {}
  Value(Quat v) : m_v(v) {}
  Value(Color v) : m_v(v) {}
  Value(Rect v) : m_v(v) {}
  Value(ValueList v) : m_v(std::make_shared<ValueList>(std::move(v))) {}
  Value(ValueMap v) : m_v(std::make_shared<ValueMap>(std::move(v))) {}

  ValueType type() const { return static_cast<ValueType>(m_v.index()); }
  bool IsNull() const { return m_v.index() == 0; }

  template <class T>
  bool Is() const {
    return std::holds_alternative<T>(m_v);
  }
  template <class T>
  const T* Get() const {
    return std::get_if<T>(&m_v);
  }

  bool AsBool(bool fallback = false) const;
  std::int64_t AsInt(std::int64_t fallback = 0) const;  ///< int, long, or a whole float
  double AsDouble(double fallback = 0) const;           ///< any numeric kind
  std::string AsString(const std::string& fallback = {}) const;
  const ValueList& AsList() const;  ///< empty list unless a list
  const ValueMap& AsMap() const;    ///< empty map unless a map

  bool operator==(const Value& other) const;
  std::string ToString() const;  ///< short human form for logs

  const Storage& storage() const { return m_v; }

 private:
  Storage m_v;
};

using Properties = ValueMap;

/// Applies a property change: null values remove their key, others set it.
void MergeProperties(Properties& into, const Properties& changed);

// Wire conversions. Depth is bounded on decode so hostile nesting cannot
// exhaust the stack; too-deep parts decode as null.
void ToProto(const Value& v, roomproto::Value* out);
Value FromProto(const roomproto::Value& v, int depth = 0);

template <class RepeatedProps>
void PropertiesToProto(const Properties& props, RepeatedProps* out) {
  for (const auto& [k, v] : props) {
    auto* p = out->Add();
    p->set_key(k);
    ToProto(v, p->mutable_value());
  }
}

template <class RepeatedProps>
Properties PropertiesFromProto(const RepeatedProps& in) {
  Properties props;
  for (const auto& p : in) props[p.key()] = FromProto(p.value());
  return props;
}

}  // namespace roomnet
