#pragma once
// Math types of the engine. GLM underneath; conventions: x right, y up,
// z forward, left-handed; Euler angles in degrees, applied z, then x, then y.
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

namespace engine {

using Vec2 = glm::vec2;
using Vec3 = glm::vec3;
using Vec4 = glm::vec4;
using Quat = glm::quat;
using Mat4 = glm::mat4;

struct Rect {
  float x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Rect&) const = default;
  bool Contains(Vec2 p) const { return p.x >= x && p.y >= y && p.x < x + width && p.y < y + height; }
};

struct Color {
  float r = 0, g = 0, b = 0, a = 1;
  bool operator==(const Color&) const = default;
  static Color White() { return {1, 1, 1, 1}; }
  static Color Black() { return {0, 0, 0, 1}; }
  static Color Clear() { return {0, 0, 0, 0}; }
};

namespace math {
inline constexpr Vec3 Forward{0, 0, 1};
inline constexpr Vec3 Up{0, 1, 0};
inline constexpr Vec3 Right{1, 0, 0};

/// Rotation from Euler angles in degrees: z first, then x, then y.
Quat Euler(Vec3 degrees);
inline Quat Euler(float x, float y, float z) { return Euler(Vec3{x, y, z}); }
/// The Euler angles (degrees, each in [0, 360)) that Euler() maps back to q.
Vec3 EulerAngles(const Quat& q);
/// Rotation of `degrees` about `axis` (need not be normalised).
Quat AngleAxis(float degrees, Vec3 axis);
/// Rotation whose forward (+z) looks along `forward` with `up` as near up as possible.
Quat LookRotation(Vec3 forward, Vec3 up = Up);
float Angle(const Quat& a, const Quat& b);  // degrees
}  // namespace math

}  // namespace engine
