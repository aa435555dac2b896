#pragma once
// Typed values held by machine variables and read by action parameters.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <glm/gtc/quaternion.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>
#include <nlohmann/json_fwd.hpp>

#include "fsm/object_ref.h"

namespace fsm {

/// The kinds of machine variables. The order of the first nine is the order
/// in which synchronised variables are streamed.
enum class VarKind : std::uint8_t {
  Bool,
  Int,
  Float,
  String,
  Vector2,
  Vector3,
  Quaternion,
  Rect,
  Color,
  GameObject,
  Object,
  Enum,
  Array,
};

using Rect = engine::Rect;
/// Red, green, blue, alpha in 0..1.
using Color = engine::Color;

/// An enumeration value: its number, plus the enumeration's name for checks.
struct EnumValue {
  int value = 0;
  bool operator==(const EnumValue&) const = default;
};

struct ArrayValue;

/// One value of any kind. The active alternative always matches the kind of
/// the variable that holds it (VarKind order).
using VarValue = std::variant<bool, int, float, std::string, glm::vec2, glm::vec3, glm::quat, Rect, Color,
                              GameObjectRef, ObjectRef, EnumValue, std::shared_ptr<ArrayValue>>;

/// Array of one element kind. Held by pointer so VarValue stays small; copies
/// of an array variable's value are deep (see CopyValue).
struct ArrayValue {
  VarKind elementKind = VarKind::Int;
  std::vector<VarValue> items;
};

std::string_view KindName(VarKind kind);
/// Parses "int", "vector3", "gameobject"...; false for an unknown name.
bool KindFromName(std::string_view name, VarKind& kind);
VarKind KindOf(const VarValue& v);
/// The default value of a kind (false, 0, "", zero vectors, identity quaternion, none).
VarValue DefaultValue(VarKind kind, VarKind elementKind = VarKind::Int);
/// Deep copy: arrays are duplicated, not shared.
VarValue CopyValue(const VarValue& v);
bool ValuesEqual(const VarValue& a, const VarValue& b);
/// Short human text for logs and `ferrox run` ("3", "(1, 2)", "none").
std::string ToText(const VarValue& v);

/// Reads a literal of `kind` from JSON. Vectors are arrays of numbers,
/// rect is [x, y, w, h] or {"x","y","width","height"}, colour [r, g, b, a].
/// Object kinds accept only null here (references by path are resolved by the
/// scene loader). On failure returns false and sets `error`.
bool ValueFromJson(const nlohmann::json& j, VarKind kind, VarKind elementKind, VarValue& out, std::string& error);
nlohmann::json ValueToJson(const VarValue& v);
/// Whether `j` is an integer that fits a 32-bit int (larger ones would wrap).
bool IsInt32(const nlohmann::json& j);

}  // namespace fsm
