#pragma once
// JSON forms of the engine's math types, for typed field conversion:
// vectors and quaternions as arrays ([x, y, z], quaternion [x, y, z, w]),
// Rect as [x, y, width, height] or {"x", "y", "width", "height"}, Color as
// [r, g, b] or [r, g, b, a].
#include <nlohmann/json.hpp>

#include "engine/core/math.h"

namespace engine::data::detail {

inline void Floats(const nlohmann::json& j, std::size_t min, std::size_t max, float* out, const char* what) {
  if (!j.is_array() || j.size() < min || j.size() > max)
    throw nlohmann::json::type_error::create(302, std::string("expected ") + what + ", got " + j.dump(), &j);
  for (std::size_t i = 0; i < j.size(); ++i) {
    if (!j[i].is_number())
      throw nlohmann::json::type_error::create(302, std::string("expected ") + what + ", got " + j.dump(), &j);
    out[i] = j[i].get<float>();
  }
}

}  // namespace engine::data::detail

namespace nlohmann {

template <>
struct adl_serializer<glm::vec2> {
  static void to_json(json& j, const glm::vec2& v) { j = {v.x, v.y}; }
  static void from_json(const json& j, glm::vec2& v) {
    float f[2];
    engine::data::detail::Floats(j, 2, 2, f, "[x, y]");
    v = {f[0], f[1]};
  }
};

template <>
struct adl_serializer<glm::vec3> {
  static void to_json(json& j, const glm::vec3& v) { j = {v.x, v.y, v.z}; }
  static void from_json(const json& j, glm::vec3& v) {
    float f[3];
    engine::data::detail::Floats(j, 3, 3, f, "[x, y, z]");
    v = {f[0], f[1], f[2]};
  }
};

template <>
struct adl_serializer<glm::quat> {
  static void to_json(json& j, const glm::quat& q) { j = {q.x, q.y, q.z, q.w}; }
  static void from_json(const json& j, glm::quat& q) {
    float f[4];
    engine::data::detail::Floats(j, 4, 4, f, "[x, y, z, w]");
    q = glm::quat(f[3], f[0], f[1], f[2]);
  }
};

template <>
struct adl_serializer<engine::Rect> {
  static void to_json(json& j, const engine::Rect& r) { j = {r.x, r.y, r.width, r.height}; }
  static void from_json(const json& j, engine::Rect& r) {
    if (j.is_object()) {
      // value() throws type_error on a non-number, which the field reader reports.
      r = {j.value("x", 0.0f), j.value("y", 0.0f), j.value("width", 0.0f), j.value("height", 0.0f)};
      return;
    }
    float f[4];
    engine::data::detail::Floats(j, 4, 4, f, "[x, y, width, height]");
    r = {f[0], f[1], f[2], f[3]};
  }
};

template <>
struct adl_serializer<engine::Color> {
  static void to_json(json& j, const engine::Color& c) { j = {c.r, c.g, c.b, c.a}; }
  static void from_json(const json& j, engine::Color& c) {
    float f[4] = {0, 0, 0, 1};
    engine::data::detail::Floats(j, 3, 4, f, "[r, g, b] or [r, g, b, a]");
    c = {f[0], f[1], f[2], f[3]};
  }
};

}  // namespace nlohmann
