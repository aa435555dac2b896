#include "client/nav/nav_geometry.h"

#include <algorithm>
#include <limits>

#include "engine/physics/collider.h"
#include "engine/physics/rigidbody.h"
#include "engine/physics/character_controller.h"
#include "engine/scene/game_object.h"
#include "engine/scene/scene.h"

namespace ferrox::nav {

void NavGeometry::AddBox(const engine::Mat4& world, engine::Vec3 center, engine::Vec3 size) {
  const int base = static_cast<int>(m_verts.size() / 3);
  const engine::Vec3 h = size * 0.5f;
  for (int i = 0; i < 8; ++i) {
    const engine::Vec3 local = center + engine::Vec3((i & 1) ? h.x : -h.x, (i & 2) ? h.y : -h.y, (i & 4) ? h.z : -h.z);
    const engine::Vec3 p = engine::Vec3(world * engine::Vec4(local, 1));
    m_verts.insert(m_verts.end(), {p.x, p.y, p.z});
  }
  // Wound so that (b - a) x (c - a) points out of the box: Recast takes a
  // face as floor by that normal.
  static constexpr int kFaces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                                       {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
  for (const auto& f : kFaces) {
    m_tris.insert(m_tris.end(), {base + f[0], base + f[1], base + f[2]});
    m_tris.insert(m_tris.end(), {base + f[0], base + f[2], base + f[3]});
  }
}

bool NavGeometry::Bounds(engine::Vec3& lo, engine::Vec3& hi) const {
  if (m_verts.empty()) return false;
  lo = engine::Vec3(std::numeric_limits<float>::max());
  hi = engine::Vec3(std::numeric_limits<float>::lowest());
  for (std::size_t i = 0; i < m_verts.size(); i += 3) {
    const engine::Vec3 p(m_verts[i], m_verts[i + 1], m_verts[i + 2]);
    lo = glm::min(lo, p);
    hi = glm::max(hi, p);
  }
  return true;
}

namespace {

struct Aabb {
  engine::Vec3 lo, hi;
};

Aabb WorldBox(const engine::BoxCollider& box) {
  const engine::Mat4 m = box.transform().localToWorldMatrix();
  Aabb b{engine::Vec3(std::numeric_limits<float>::max()), engine::Vec3(std::numeric_limits<float>::lowest())};
  const engine::Vec3 h = box.size * 0.5f;
  for (int i = 0; i < 8; ++i) {
    const engine::Vec3 local =
        box.center + engine::Vec3((i & 1) ? h.x : -h.x, (i & 2) ? h.y : -h.y, (i & 4) ? h.z : -h.z);
    const engine::Vec3 p = engine::Vec3(m * engine::Vec4(local, 1));
    b.lo = glm::min(b.lo, p);
    b.hi = glm::max(b.hi, p);
  }
  return b;
}

// By name, so this layer needs no combat code: "LadderVolume" is found as
// itself or with its namespace.
bool HasComponentNamed(const engine::GameObject& o, const std::string& type) {
  for (const auto& c : o.components()) {
    const std::string n = c->TypeName();
    if (n == type ||
        (n.size() > type.size() + 2 && n.compare(n.size() - type.size() - 2, std::string::npos, "::" + type) == 0))
      return true;
  }
  return false;
}

// The highest top of a solid box at or below `y + climb` whose footprint
// comes within `reach` of (x, z) and is wide enough to stand on (a ladder's
// rails are not); `fallback` when there is none.
float SurfaceBelow(const std::vector<Aabb>& solids, engine::Vec3 at, float climb, float reach, float fallback) {
  float best = std::numeric_limits<float>::lowest();
  for (const Aabb& b : solids) {
    if (b.hi.y > at.y + climb || std::min(b.hi.x - b.lo.x, b.hi.z - b.lo.z) < 1.0f) continue;
    const float dx = std::max({b.lo.x - at.x, 0.0f, at.x - b.hi.x});
    const float dz = std::max({b.lo.z - at.z, 0.0f, at.z - b.hi.z});
    if (dx * dx + dz * dz <= reach * reach) best = std::max(best, b.hi.y);
  }
  return best == std::numeric_limits<float>::lowest() ? fallback : best;
}

}  // namespace

NavGeometry NavGeometry::FromScene(engine::Scene& scene) {
  NavGeometry g;
  std::vector<Aabb> solids;
  std::vector<const engine::BoxCollider*> ladders;
  for (engine::BoxCollider* box : scene.FindObjectsOfType<engine::BoxCollider>()) {
    const engine::GameObject& o = box->gameObject();
    if (!o.activeInHierarchy() || !box->enabled()) continue;
    if (HasComponentNamed(o, "LadderVolume")) {
      ladders.push_back(box);
      continue;
    }
    if (box->isTrigger || o.GetComponentInParent<engine::CharacterController>()) continue;
    if (const auto* rb = o.GetComponentInParent<engine::Rigidbody>(); rb && !rb->isKinematic) continue;
    g.AddBox(box->transform().localToWorldMatrix(), box->center, box->size);
    solids.push_back(WorldBox(*box));
  }
  // A ladder joins the ground at its foot to the floor at its top.
  for (const engine::BoxCollider* ladder : ladders) {
    const Aabb b = WorldBox(*ladder);
    const engine::Vec3 mid = (b.lo + b.hi) * 0.5f;
    const float reach = std::max(b.hi.x - b.lo.x, b.hi.z - b.lo.z) + 0.6f;
    NavLink link;
    link.from = {mid.x, SurfaceBelow(solids, {mid.x, b.lo.y, mid.z}, 0.5f, reach, b.lo.y), mid.z};
    link.to = {mid.x, SurfaceBelow(solids, {mid.x, b.hi.y, mid.z}, 0.5f, reach, b.hi.y), mid.z};
    link.radius = reach;
    if (link.to.y - link.from.y > 1.0f) g.AddLink(link);
  }
  return g;
}

}  // namespace ferrox::nav
