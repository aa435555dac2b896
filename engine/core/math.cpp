/*
 * Converts between quaternions, Euler angles in degrees and direction vectors. Euler() and
 * EulerAngles() are a pair: the matrix entries read in the second hold only for the qy * qx * qz
 * order in the first. Axes or forward vectors shorter than 1e-6 give the identity rotation.
 */
#include "engine/core/math.h"

#include <cmath>

namespace engine::math {

Quat Euler(Vec3 d) {
  const Vec3 r = glm::radians(d);
  const Quat qx = glm::angleAxis(r.x, Right);
  const Quat qy = glm::angleAxis(r.y, Up);
  const Quat qz = glm::angleAxis(r.z, Forward);
  return qy * qx * qz;
}

static float Wrap360(float deg) {
  float w = std::fmod(deg, 360.0f);
  if (w < 0) w += 360.0f;
  // A tiny negative angle plus 360 can round to exactly 360, which this brings back to 0.
  if (w >= 360.0f) w -= 360.0f;
  return w;
}

Vec3 EulerAngles(const Quat& q) {
  // R = Ry * Rx * Rz; glm matrices are column-major: m[col][row].
  const glm::mat3 m = glm::mat3_cast(glm::normalize(q));
  const float r12 = m[2][1];
  float x, y, z;
  if (std::abs(r12) < 0.99999f) {
    x = std::asin(-r12);
    y = std::atan2(m[2][0], m[2][2]);
    z = std::atan2(m[0][1], m[1][1]);
  } else {  // gimbal lock: fold z into y
    // Only y and z combined can be recovered here: Euler(90, 50, 20) comes back as (90, 30, 0).
    x = r12 < 0 ? glm::half_pi<float>() : -glm::half_pi<float>();
    y = std::atan2(-m[0][2], m[0][0]);
    z = 0;
  }
  return {Wrap360(glm::degrees(x)), Wrap360(glm::degrees(y)), Wrap360(glm::degrees(z))};
}

Quat AngleAxis(float degrees, Vec3 axis) {
  const float len = glm::length(axis);
  if (len < 1e-6f) return Quat(1, 0, 0, 0);
  return glm::angleAxis(glm::radians(degrees), axis / len);
}

Quat LookRotation(Vec3 forward, Vec3 up) {
  const float len = glm::length(forward);
  if (len < 1e-6f) return Quat(1, 0, 0, 0);
  const Vec3 f = forward / len;
  Vec3 r = glm::cross(up, f);
  // up is zero or parallel to f, so take an axis that is not: f = (0, 1, 0) uses Right.
  if (glm::length(r) < 1e-6f) r = glm::cross(std::abs(f.y) < 0.9f ? Up : Right, f);
  r = glm::normalize(r);
  const Vec3 u = glm::cross(f, r);
  glm::mat3 m;
  m[0] = r;
  m[1] = u;
  m[2] = f;
  return glm::normalize(glm::quat_cast(m));
}

float Angle(const Quat& a, const Quat& b) {
  // q and -q are the same rotation, hence abs; a dot product rounded above 1 would make acos
  // return NaN.
  const float d = std::min(std::abs(glm::dot(glm::normalize(a), glm::normalize(b))), 1.0f);
  return glm::degrees(2.0f * std::acos(d));
}

}  // namespace engine::math
