/*
 * Reads, compares, prints and merges loosely typed values and converts them to and from protobuf.
 * The readers answer a fallback or a shared empty container when the kind does not match. Lists
 * and maps sit behind shared pointers, so copies of a value share one container, while equality
 * looks at the contents. Printing, encoding and decoding recurse through nested containers, and
 * decoding alone stops at a fixed depth.
 */
#include "roomnet/value.h"

#include <cmath>
#include <sstream>

#include "room/value.pb.h"

namespace roomnet {
namespace {
// The outermost value is at depth 0, so containers at depths 0 to 31 are read and one at depth 32
// becomes null, while a plain number at depth 32 still decodes.
constexpr int kMaxDepth = 32;

// The static lives until the program exits, so AsList can return a reference to it; a local list
// would leave that reference dangling.
const ValueList& EmptyList() {
  static const ValueList empty;
  return empty;
}
const ValueMap& EmptyMap() {
  static const ValueMap empty;
  return empty;
}
}  // namespace

bool Value::AsBool(bool fallback) const {
  if (auto* b = Get<bool>()) return *b;
  return fallback;
}

// Fractions are cut toward zero: 2.9 gives 2 and -2.9 gives -2. NaN and infinity give the
// fallback, as do bools and numeric strings, which are not converted.
std::int64_t Value::AsInt(std::int64_t fallback) const {
  if (auto* v = Get<std::int32_t>()) return *v;
  if (auto* v = Get<std::int64_t>()) return *v;
  if (auto* v = Get<float>()) return std::isfinite(*v) ? std::int64_t(*v) : fallback;
  if (auto* v = Get<double>()) return std::isfinite(*v) ? std::int64_t(*v) : fallback;
  return fallback;
}

double Value::AsDouble(double fallback) const {
  if (auto* v = Get<std::int32_t>()) return *v;
  if (auto* v = Get<std::int64_t>()) return double(*v);
  if (auto* v = Get<float>()) return *v;
  if (auto* v = Get<double>()) return *v;
  return fallback;
}

std::string Value::AsString(const std::string& fallback) const {
  if (auto* v = Get<std::string>()) return *v;
  return fallback;
}

// The reference points into the container this value shares with its copies, so it must not
// outlive the last of them.
const ValueList& Value::AsList() const {
  if (auto* v = Get<std::shared_ptr<ValueList>>()) return **v;
  return EmptyList();
}

const ValueMap& Value::AsMap() const {
  if (auto* v = Get<std::shared_ptr<ValueMap>>()) return **v;
  return EmptyMap();
}

bool Value::operator==(const Value& o) const {
  // Kinds must match before contents count: int 1 differs from long 1 and from double 1. Past this
  // check, the other side's Get calls below find the same kind as this side's.
  if (m_v.index() != o.m_v.index()) return false;
  // Comparing the variants directly would compare pointers, and two equal lists built separately
  // would differ.
  if (auto* l = Get<std::shared_ptr<ValueList>>()) return **l == **o.Get<std::shared_ptr<ValueList>>();
  if (auto* m = Get<std::shared_ptr<ValueMap>>()) return **m == **o.Get<std::shared_ptr<ValueMap>>();
  return m_v == o.m_v;
}

std::string Value::ToString() const {
  std::ostringstream s;
  std::visit(
      [&](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        // The closing else takes the four numeric kinds, so int 1 and double 1 both print as 1.
        // Strings are quoted but not escaped.
        if constexpr (std::is_same_v<T, std::monostate>)
          s << "null";
        else if constexpr (std::is_same_v<T, bool>)
          s << (v ? "true" : "false");
        else if constexpr (std::is_same_v<T, std::string>)
          s << '"' << v << '"';
        else if constexpr (std::is_same_v<T, Bytes>)
          s << "bytes[" << v.size() << "]";
        else if constexpr (std::is_same_v<T, Vec2>)
          s << "(" << v.x << ", " << v.y << ")";
        else if constexpr (std::is_same_v<T, Vec3>)
          s << "(" << v.x << ", " << v.y << ", " << v.z << ")";
        else if constexpr (std::is_same_v<T, Quat>)
          s << "(" << v.x << ", " << v.y << ", " << v.z << ", " << v.w << ")";
        else if constexpr (std::is_same_v<T, Color>)
          s << "RGBA(" << v.r << ", " << v.g << ", " << v.b << ", " << v.a << ")";
        else if constexpr (std::is_same_v<T, Rect>)
          s << "(x:" << v.x << ", y:" << v.y << ", width:" << v.width << ", height:" << v.height << ")";
        else if constexpr (std::is_same_v<T, std::shared_ptr<ValueList>>) {
          s << "[";
          for (size_t i = 0; i < v->size(); ++i) s << (i ? ", " : "") << (*v)[i].ToString();
          s << "]";
        } else if constexpr (std::is_same_v<T, std::shared_ptr<ValueMap>>) {
          s << "{";
          bool first = true;
          for (const auto& [k, e] : *v) {
            s << (first ? "" : ", ") << k << ": " << e.ToString();
            first = false;
          }
          s << "}";
        } else
          s << v;
      },
      m_v);
  return s.str();
}

// Each branch selects the member for its kind, which lets FromProto restore that kind: a false, a
// zero or an empty string comes back as itself. Null is sent as a message with no kind set.
void ToProto(const Value& v, roomproto::Value* out) {
  std::visit(
      [&](const auto& x) {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, std::monostate>)
          out->Clear();
        else if constexpr (std::is_same_v<T, bool>)
          out->set_b(x);
        else if constexpr (std::is_same_v<T, std::int32_t>)
          out->set_i(x);
        else if constexpr (std::is_same_v<T, std::int64_t>)
          out->set_l(x);
        else if constexpr (std::is_same_v<T, float>)
          out->set_f(x);
        else if constexpr (std::is_same_v<T, double>)
          out->set_d(x);
        else if constexpr (std::is_same_v<T, std::string>)
          out->set_s(x);
        else if constexpr (std::is_same_v<T, Bytes>)
          out->set_raw(std::string(x.begin(), x.end()));
        else if constexpr (std::is_same_v<T, Vec2>) {
          auto* p = out->mutable_v2();
          p->set_x(x.x);
          p->set_y(x.y);
        } else if constexpr (std::is_same_v<T, Vec3>) {
          auto* p = out->mutable_v3();
          p->set_x(x.x);
          p->set_y(x.y);
          p->set_z(x.z);
        } else if constexpr (std::is_same_v<T, Quat>) {
          auto* p = out->mutable_q();
          p->set_x(x.x);
          p->set_y(x.y);
          p->set_z(x.z);
          p->set_w(x.w);
        } else if constexpr (std::is_same_v<T, Color>) {
          auto* p = out->mutable_c();
          p->set_r(x.r);
          p->set_g(x.g);
          p->set_b(x.b);
          p->set_a(x.a);
        } else if constexpr (std::is_same_v<T, Rect>) {
          auto* p = out->mutable_r();
          p->set_x(x.x);
          p->set_y(x.y);
          p->set_width(x.width);
          p->set_height(x.height);
        } else if constexpr (std::is_same_v<T, std::shared_ptr<ValueList>>) {
          // Taking the mutable list selects the kind even if the loop adds nothing, so an empty
          // list does not arrive as null; the map below works likewise.
          auto* l = out->mutable_list();
          for (const auto& e : *x) ToProto(e, l->add_items());
        } else if constexpr (std::is_same_v<T, std::shared_ptr<ValueMap>>) {
          auto* m = out->mutable_map();
          for (const auto& [k, e] : *x) {
            auto* p = m->add_entries();
            p->set_key(k);
            ToProto(e, p->mutable_value());
          }
        }
      },
      v.storage());
}

Value FromProto(const roomproto::Value& v, int depth) {
  using K = roomproto::Value;
  switch (v.kind_case()) {
    case K::kB:
      return Value(v.b());
    case K::kI:
      return Value(int(v.i()));
    case K::kL:
      return Value(std::int64_t(v.l()));
    case K::kF:
      return Value(v.f());
    case K::kD:
      return Value(v.d());
    case K::kS:
      return Value(v.s());
    case K::kRaw:
      return Value(Bytes(v.raw().begin(), v.raw().end()));
    case K::kV2:
      return Value(Vec2{v.v2().x(), v.v2().y()});
    case K::kV3:
      return Value(Vec3{v.v3().x(), v.v3().y(), v.v3().z()});
    case K::kQ:
      return Value(Quat{v.q().x(), v.q().y(), v.q().z(), v.q().w()});
    case K::kC:
      return Value(Color{v.c().r(), v.c().g(), v.c().b(), v.c().a()});
    case K::kR:
      return Value(Rect{v.r().x(), v.r().y(), v.r().width(), v.r().height()});
    case K::kList: {
      // The null takes the container's place in its parent, so a parent list keeps its length and
      // order.
      if (depth >= kMaxDepth) return Value();
      ValueList list;
      list.reserve(v.list().items_size());
      for (const auto& e : v.list().items()) list.push_back(FromProto(e, depth + 1));
      return Value(std::move(list));
    }
    case K::kMap: {
      if (depth >= kMaxDepth) return Value();
      ValueMap map;
      // If a key is repeated, its last entry wins.
      for (const auto& e : v.map().entries()) map[e.key()] = FromProto(e.value(), depth + 1);
      return Value(std::move(map));
    }
    case K::KIND_NOT_SET:
      break;
  }
  return Value();
}

// The merge is shallow: a nested map is replaced whole. Merging {a: null, c: 3} into {a: 1, b: 2}
// leaves {b: 2, c: 3}, and a null for an absent key does nothing.
void MergeProperties(Properties& into, const Properties& changed) {
  for (const auto& [k, v] : changed) {
    if (v.IsNull())
      into.erase(k);
    else
      into[k] = v;
  }
}

}  // namespace roomnet
