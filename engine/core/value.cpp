/*
 * Reads, prints and compares a variant whose index doubles as its ValueType, so the enum, the
 * variant's alternatives and the name table must keep one order. Numeric getters go through
 * NumberOf(), which converts among the four number types; the other getters want the exact type
 * and otherwise return a default. ToString() and operator== switch on type() and recurse through
 * nested arrays and maps.
 */
#include "engine/core/value.h"

#include <charconv>
#include <cstdio>

#include "engine/scene/game_object.h"

namespace engine {

const char* ValueTypeName(ValueType t) {
  // Indexed by enum value: ValueType::Int is 2 and gives "int".
  static const char* names[] = {"none", "bool", "int",   "long",   "float", "double", "string", "vec2", "vec3",
                                "quat", "rect", "color", "object", "bytes", "array",  "map",    "ref"};
  return names[static_cast<int>(t)];
}

bool Value::IsNumber() const {
  switch (type()) {
    case ValueType::Int:
    case ValueType::Long:
    case ValueType::Float:
    case ValueType::Double:
      return true;
    default:
      return false;
  }
}

// Writes out only on success, so callers may pass an uninitialised variable but must check the
// result. A bool is not a number here: AsInt() on true gives def.
template <class R>
static bool NumberOf(const auto& v, R& out) {
  if (auto p = std::get_if<std::int32_t>(&v)) return out = static_cast<R>(*p), true;
  if (auto p = std::get_if<std::int64_t>(&v)) return out = static_cast<R>(*p), true;
  if (auto p = std::get_if<float>(&v)) return out = static_cast<R>(*p), true;
  if (auto p = std::get_if<double>(&v)) return out = static_cast<R>(*p), true;
  return false;
}

// Numbers count as true when non-zero, while a string such as "true" gives def.
bool Value::AsBool(bool def) const {
  if (auto p = std::get_if<bool>(&v_)) return *p;
  double d;
  return NumberOf(v_, d) ? d != 0 : def;
}
std::int32_t Value::AsInt(std::int32_t def) const {
  std::int32_t r;
  return NumberOf(v_, r) ? r : def;
}
std::int64_t Value::AsLong(std::int64_t def) const {
  std::int64_t r;
  return NumberOf(v_, r) ? r : def;
}
float Value::AsFloat(float def) const {
  float r;
  return NumberOf(v_, r) ? r : def;
}
double Value::AsDouble(double def) const {
  double r;
  return NumberOf(v_, r) ? r : def;
}

// The fallback is static so that the reference outlives the call; otherwise the reference points
// into this Value and is good only while the string stays stored there.
const std::string& Value::AsString() const {
  static const std::string empty;
  auto p = std::get_if<std::string>(&v_);
  return p ? *p : empty;
}

// Does not convert between types: AsVec3() on a Vec2 gives the default, not a padded vector.
template <class T>
static T Or(const auto& v, T def) {
  auto p = std::get_if<T>(&v);
  return p ? *p : def;
}

Vec2 Value::AsVec2() const { return Or<Vec2>(v_, Vec2(0)); }
Vec3 Value::AsVec3() const { return Or<Vec3>(v_, Vec3(0)); }
// glm's constructor takes w first, so the default is the identity rotation, not a zero quaternion.
Quat Value::AsQuat() const { return Or<Quat>(v_, Quat(1, 0, 0, 0)); }
Rect Value::AsRect() const { return Or<Rect>(v_, Rect{}); }
Color Value::AsColor() const { return Or<Color>(v_, Color{}); }
GameObjectHandle Value::AsObject() const { return Or<GameObjectHandle>(v_, GameObjectHandle{}); }

const Bytes& Value::AsBytes() const {
  static const Bytes empty;
  auto p = std::get_if<std::shared_ptr<const Bytes>>(&v_);
  // The first dereference reaches the shared_ptr, the second the bytes it owns, so nothing is
  // copied.
  return p ? **p : empty;
}
const Value::Array& Value::AsArray() const {
  static const Array empty;
  auto p = std::get_if<std::shared_ptr<const Array>>(&v_);
  return p ? **p : empty;
}
const Value::Map& Value::AsMap() const {
  static const Map empty;
  auto p = std::get_if<std::shared_ptr<const Map>>(&v_);
  return p ? **p : empty;
}

// to_chars writes the fewest digits that read back to the same value, 0.1f as "0.1", and adds no
// terminator, so r.ptr has to mark the end.
template <class F>
static std::string Shortest(F f) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, f);
  return std::string(buf, r.ptr);
}

// Arguments are cast to double to match the %f formats; snprintf cuts text longer than 159
// characters.
static std::string Fixed(const char* fmt, auto... xs) {
  char buf[160];
  std::snprintf(buf, sizeof buf, fmt, static_cast<double>(xs)...);
  return buf;
}

std::string Value::ToString() const {
  switch (type()) {
    case ValueType::None:
      return "";
    case ValueType::Bool:
      return std::get<bool>(v_) ? "True" : "False";
    case ValueType::Int:
      return std::to_string(std::get<std::int32_t>(v_));
    case ValueType::Long:
      return std::to_string(std::get<std::int64_t>(v_));
    case ValueType::Float:
      return Shortest(std::get<float>(v_));
    case ValueType::Double:
      return Shortest(std::get<double>(v_));
    case ValueType::String:
      return std::get<std::string>(v_);
    case ValueType::Vec2: {
      auto v = std::get<Vec2>(v_);
      return Fixed("(%.2f, %.2f)", v.x, v.y);
    }
    case ValueType::Vec3: {
      auto v = std::get<Vec3>(v_);
      return Fixed("(%.2f, %.2f, %.2f)", v.x, v.y, v.z);
    }
    case ValueType::Quat: {
      auto q = std::get<Quat>(v_);
      return Fixed("(%.5f, %.5f, %.5f, %.5f)", q.x, q.y, q.z, q.w);
    }
    case ValueType::Rect: {
      auto r = std::get<Rect>(v_);
      return Fixed("(x:%.2f, y:%.2f, width:%.2f, height:%.2f)", r.x, r.y, r.width, r.height);
    }
    case ValueType::Color: {
      auto c = std::get<Color>(v_);
      return Fixed("RGBA(%.3f, %.3f, %.3f, %.3f)", c.r, c.g, c.b, c.a);
    }
    case ValueType::Object: {
      // The handle may no longer lead to an object, so the pointer is tested before name() is
      // read.
      GameObject* o = std::get<GameObjectHandle>(v_).Get();
      return o ? o->name() : "null";
    }
    case ValueType::Bytes:
      return "bytes[" + std::to_string(AsBytes().size()) + "]";
    case ValueType::Array: {
      std::string s = "[";
      bool first = true;
      // Strings go in without quotes, so an array of 1 and "a, b" prints as [1, a, b]; the text is
      // for reading, not for parsing back.
      for (const Value& e : AsArray()) {
        if (!first) s += ", ";
        first = false;
        s += e.ToString();
      }
      return s + "]";
    }
    case ValueType::Map: {
      std::string s = "{";
      bool first = true;
      for (const auto& [k, e] : AsMap()) {
        if (!first) s += ", ";
        first = false;
        s += k + ": " + e.ToString();
      }
      return s + "}";
    }
    case ValueType::Ref:
      return std::string("ref<") + std::get<Ref>(v_).type.name() + ">";
  }
  return "";
}

// Types must match before values are compared, so Value(1) and Value(1.0) differ although
// AsDouble() gives 1 for both.
bool Value::operator==(const Value& o) const {
  if (v_.index() != o.v_.index()) return false;
  switch (type()) {
    // The variant's own == would compare shared_ptr addresses. Going through the getters compares
    // contents, so two separately built [1, 2] arrays are equal.
    case ValueType::Bytes:
      return AsBytes() == o.AsBytes();
    case ValueType::Array:
      return AsArray() == o.AsArray();
    case ValueType::Map:
      return AsMap() == o.AsMap();
    default:
      return v_ == o.v_;
  }
}

}  // namespace engine
