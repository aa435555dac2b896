#pragma once
// NavMesh: where a standing player can walk, built once from a NavGeometry
// (Recast voxelises the triangles for an agent of the given size; Detour
// answers path queries), with the geometry's links (ladders) as one-step
// connections. Paths are the corners of the straight path, from the start to
// the end, each link's two ends included. One query object inside, so use
// a mesh from one thread.

#include <memory>
#include <string>
#include <vector>

#include "client/nav/nav_geometry.h"
#include "engine/core/math.h"

namespace ferrox::nav {

struct NavSettings {
  float cellSize = 0.2f;     ///< metres per voxel across
  float cellHeight = 0.1f;   ///< metres per voxel up
  float agentHeight = 1.8f;  ///< headroom a player needs
  float agentRadius = 0.4f;  ///< keeps paths this far from walls
  float agentClimb = 0.4f;   ///< highest step walked up
  float maxSlope = 45;       ///< degrees
};

struct NavPath {
  std::vector<engine::Vec3> corners;
  bool complete = false;  ///< false: the corners lead to the nearest reachable point only
};

class NavMesh {
 public:
  ~NavMesh();
  NavMesh(const NavMesh&) = delete;
  NavMesh& operator=(const NavMesh&) = delete;

  /// Null (with the reason in `error`) when the geometry is empty or holds no walkable floor.
  static std::unique_ptr<NavMesh> Build(const NavGeometry& geometry, const NavSettings& settings = {},
                                        std::string* error = nullptr);

  /// From `start` to `end`, each first moved to the nearest point of the
  /// mesh within 2 m across and 4 m up or down; no corners when either has none.
  NavPath FindPath(engine::Vec3 start, engine::Vec3 end) const;
  /// The nearest point of the mesh within that box, if any.
  bool NearestPoint(engine::Vec3 p, engine::Vec3& out) const;
  /// Walkable polygons (a measure of the build, for tests and logs).
  int polygonCount() const;
  const NavSettings& settings() const { return m_settings; }

 private:
  struct Impl;
  explicit NavMesh(std::unique_ptr<Impl> impl, NavSettings s);
  std::unique_ptr<Impl> m_impl;
  NavSettings m_settings;
};

}  // namespace ferrox::nav
