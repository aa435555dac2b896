#pragma once
// Value: the one loosely typed value of event argument lists, messages by name,
// machine variables, remote-call data and custom properties. Copies are cheap:
// bytes, arrays and maps are shared and immutable once stored.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <typeindex>
#include <variant>
#include <vector>

#include "engine/core/handle.h"
#include "engine/core/math.h"

namespace engine {

using Bytes = std::vector<std::uint8_t>;

/// A type-erased shared reference (for example a decoded network response).
struct Ref {
  std::shared_ptr<void> ptr;
  std::type_index type = typeid(void);
  bool operator==(const Ref& o) const { return ptr == o.ptr; }
};

enum class ValueType {
  None,
  Bool,
  Int,
  Long,
  Float,
  Double,
  String,
  Vec2,
  Vec3,
  Quat,
  Rect,
  Color,
  Object,
  Bytes,
  Array,
  Map,
  Ref
};

const char* ValueTypeName(ValueType t);

class Value {
 public:
  using Array = std::vector<Value>;
  using Map = std::map<std::string, Value, std::less<>>;

  Value() = default;
  Value(std::nullptr_t) {}
  Value(bool b) : v_(b) {}
  Value(std::int32_t i) : v_(i) {}
  Value(std::int64_t l) : v_(l) {}
  Value(float f) : v_(f) {}
  Value(double d) : v_(d) {}
  Value(std::string s) : v_(std::move(s)) {}
  Value(std::string_view s) : v_(std::string(s)) {}
  Value(const char* s) : v_(std::string(s ? s : "")) {}
  Value(Vec2 v) : v_(v) {}
  Value(Vec3 v) : v_(v) {}
  Value(Quat q) : v_(q) {}
  Value(Rect r) : v_(r) {}
  Value(Color c) : v_(c) {}
  Value(GameObjectHandle h) : v_(h) {}
  Value(Bytes b) : v_(std::make_shared<const Bytes>(std::move(b))) {}
  Value(Array a) : v_(std::make_shared<const Array>(std::move(a))) {}
  Value(Map m) : v_(std::make_shared<const Map>(std::move(m))) {}
  Value(Ref r) : v_(std::move(r)) {}

  template <class T>
  static Value FromShared(std::shared_ptr<T> p) {
    if (!p) return Value();
    return Value(Ref{std::static_pointer_cast<void>(std::const_pointer_cast<std::remove_const_t<T>>(p)),
                     typeid(std::remove_const_t<T>)});
  }

  ValueType type() const { return static_cast<ValueType>(v_.index()); }
  bool IsNone() const { return type() == ValueType::None; }
  bool IsNumber() const;

  /// Conversions: numbers convert among themselves; anything else gives `def`.
  bool AsBool(bool def = false) const;
  std::int32_t AsInt(std::int32_t def = 0) const;
  std::int64_t AsLong(std::int64_t def = 0) const;
  float AsFloat(float def = 0) const;
  double AsDouble(double def = 0) const;
  /// The stored string, or an empty one for any other type (see ToString for text forms).
  const std::string& AsString() const;
  Vec2 AsVec2() const;
  Vec3 AsVec3() const;
  Quat AsQuat() const;
  Rect AsRect() const;
  Color AsColor() const;
  GameObjectHandle AsObject() const;
  const Bytes& AsBytes() const;
  const Array& AsArray() const;
  const Map& AsMap() const;
  const Ref* AsRef() const { return std::get_if<Ref>(&v_); }

  /// The shared object if this holds a Ref to exactly T, else null.
  template <class T>
  std::shared_ptr<T> AsShared() const {
    const Ref* r = AsRef();
    if (!r || r->type != typeid(std::remove_const_t<T>)) return nullptr;
    return std::static_pointer_cast<T>(r->ptr);
  }

  /// Text form used by logging: none gives "", bools "True"/"False", floats shortest form.
  std::string ToString() const;

  bool operator==(const Value& o) const;

 private:
  std::variant<std::monostate, bool, std::int32_t, std::int64_t, float, double, std::string, Vec2, Vec3, Quat, Rect,
               Color, GameObjectHandle, std::shared_ptr<const Bytes>, std::shared_ptr<const Array>,
               std::shared_ptr<const Map>, Ref>
      v_;
};

/// The argument list of events, messages and timers.
using ParamArr = std::vector<Value>;

}  // namespace engine
