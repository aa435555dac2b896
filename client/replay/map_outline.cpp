/*
 * Flattens a scene's solid box and sphere colliders into shapes seen from above, walking the
 * object tree depth first from each root. An object with both colliders gives two shapes.
 */
#include "client/replay/map_outline.h"

#include <algorithm>
#include <cmath>

#include "engine/physics/collider.h"
#include "engine/scene/game_object.h"
#include "engine/scene/scene.h"

namespace ferrox::replay {

namespace {

void Visit(const engine::GameObject& o, std::vector<MapShape>& out) {
  // Returning here skips the children as well, which are inactive along with their parent.
  if (!o.activeInHierarchy()) return;
  const engine::Transform& t = o.transform();
  const engine::Vec3 scale = t.lossyScale();
  if (auto* box = o.GetComponent<engine::BoxCollider>(); box && box->enabled() && !box->isTrigger) {
    const engine::Vec3 c = t.TransformPoint(box->center);
    MapShape s;
    s.x = c.x;
    s.z = c.z;
    // abs keeps the half size positive under a mirrored scale: size 4 at scale -1.5 gives 3.
    s.halfX = std::abs(box->size.x * scale.x) / 2;
    s.halfZ = std::abs(box->size.z * scale.z) / 2;
    s.yaw = t.eulerAngles().y;
    const float halfY = std::abs(box->size.y * scale.y) / 2;
    s.bottom = c.y - halfY;
    s.top = c.y + halfY;
    s.name = o.name();
    out.push_back(std::move(s));
  }
  if (auto* ball = o.GetComponent<engine::SphereCollider>(); ball && ball->enabled() && !ball->isTrigger) {
    const engine::Vec3 c = t.TransformPoint(ball->center);
    // A sphere stays round under uneven scale and takes the largest axis: radius 0.5 at scale (1,
    // 2, 3) gives 1.5.
    const float r = ball->radius * std::max({std::abs(scale.x), std::abs(scale.y), std::abs(scale.z)});
    MapShape s;
    s.kind = MapShape::Kind::Circle;
    s.x = c.x;
    s.z = c.z;
    s.halfX = s.halfZ = r;
    s.bottom = c.y - r;
    s.top = c.y + r;
    s.name = o.name();
    out.push_back(std::move(s));
  }
  for (const engine::GameObject* child : o.children()) Visit(*child, out);
}

}  // namespace

std::vector<MapShape> MapFromScene(const engine::Scene& scene) {
  std::vector<MapShape> out;
  for (const engine::GameObject* root : scene.roots()) Visit(*root, out);
  return out;
}

}  // namespace ferrox::replay
