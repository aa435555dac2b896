#pragma once
// NavGeometry: the triangles a navigation mesh is built from, and the links
// walking cannot find (a ladder: its foot to its top). Built from a scene's
// solid colliders; triggers, moving bodies and characters are left out.

#include <string>
#include <vector>

#include "engine/core/math.h"

namespace engine {
class Scene;
}

namespace ferrox::nav {

struct NavLink {
  engine::Vec3 from{0}, to{0};
  float radius = 0.6f;
  bool bothWays = true;
};

class NavGeometry {
 public:
  /// An axis-aligned box in local space placed by `world` (12 triangles).
  void AddBox(const engine::Mat4& world, engine::Vec3 center, engine::Vec3 size);
  void AddLink(const NavLink& link) { m_links.push_back(link); }

  /// Every active, solid box collider of `scene` that is neither on a
  /// character nor on a moving body; each object whose name holds "Ladder"
  /// and carries a box adds a link from the foot of its near face to the top.
  static NavGeometry FromScene(engine::Scene& scene);

  const std::vector<float>& vertices() const { return m_verts; }  ///< x, y, z per vertex
  const std::vector<int>& triangles() const { return m_tris; }    ///< 3 vertex indices each
  const std::vector<NavLink>& links() const { return m_links; }
  /// Bounds of every vertex; false when there is none.
  bool Bounds(engine::Vec3& lo, engine::Vec3& hi) const;

 private:
  std::vector<float> m_verts;
  std::vector<int> m_tris;
  std::vector<NavLink> m_links;
};

}  // namespace ferrox::nav
