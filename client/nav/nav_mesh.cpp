/*
 * Turns the triangles and links of a NavGeometry into a single Detour tile, then answers
 * nearest-point and path queries on it. Build runs the Recast stages in a fixed order, each
 * reading what the one before produced: height field, filters, compact field, regions, contours,
 * polygons, detail heights. The result is packed into tile data and handed to the mesh and query
 * kept in Impl. FindPath snaps both ends to polygons, searches for a corridor of polygons between
 * them and pulls that corridor into straight corners. The queries are const but use the working
 * memory of the one shared query object.
 */
#include "client/nav/nav_mesh.h"

#include <recastnavigation/DetourNavMesh.h>
#include <recastnavigation/DetourNavMeshBuilder.h>
#include <recastnavigation/DetourNavMeshQuery.h>
#include <recastnavigation/Recast.h>

#include <cmath>
#include <cstring>

namespace ferrox::nav {

namespace {

// Limits both the corridor and the corner list of a path. A corridor cut off here does not end on
// the goal polygon, so FindPath reports it as incomplete.
constexpr int kMaxPolys = 512;
// Half sizes: the search box reaches this far to each side of the point, so it is 4 by 8 by 4
// metres in all.
constexpr float kExtents[3] = {2, 4, 2};
constexpr unsigned short kWalk = 1;   // polygon flags: walking
constexpr unsigned short kClimb = 2;  // a ladder link

// Frees a Recast object at scope end, so every early return in Build releases what was allocated
// so far. A failed allocation leaves p null and is skipped.
template <class T, void (*Free)(T*)>
struct Owned {
  T* p = nullptr;
  ~Owned() {
    if (p) Free(p);
  }
};

bool Fail(std::string* error, const std::string& why) {
  if (error) *error = why;
  return false;
}

}  // namespace

// Keeps the Detour types out of the header. The query holds a pointer to the mesh, so it is freed
// first; both free functions accept null, which lets a half-built Impl be dropped.
struct NavMesh::Impl {
  dtNavMesh* mesh = nullptr;
  dtNavMeshQuery* query = nullptr;
  dtQueryFilter filter;
  int polys = 0;
  ~Impl() {
    dtFreeNavMeshQuery(query);
    dtFreeNavMesh(mesh);
  }
};

NavMesh::NavMesh(std::unique_ptr<Impl> impl, NavSettings s) : m_impl(std::move(impl)), m_settings(s) {}
// Defined here because unique_ptr needs the complete Impl to delete it.
NavMesh::~NavMesh() = default;

std::unique_ptr<NavMesh> NavMesh::Build(const NavGeometry& g, const NavSettings& s, std::string* error) {
  engine::Vec3 lo, hi;
  if (!g.Bounds(lo, hi) || g.triangles().empty()) {
    Fail(error, "no geometry to walk on");
    return nullptr;
  }
  rcContext ctx(false);
  rcConfig cfg{};
  cfg.cs = s.cellSize;
  cfg.ch = s.cellHeight;
  cfg.walkableSlopeAngle = s.maxSlope;
  // Metres become whole cells, rounded to the cautious side: headroom and radius up, climb down.
  // The defaults give 18, 4 and 2 cells.
  cfg.walkableHeight = static_cast<int>(std::ceil(s.agentHeight / cfg.ch));
  cfg.walkableClimb = static_cast<int>(std::floor(s.agentClimb / cfg.ch));
  cfg.walkableRadius = static_cast<int>(std::ceil(s.agentRadius / cfg.cs));
  cfg.maxEdgeLen = static_cast<int>(12 / cfg.cs);
  cfg.maxSimplificationError = 1.3f;
  // Region areas count cells, not metres: at 0.2 m per cell, 4 cells are 0.16 square metres and
  // 400 are 16. Changing cellSize changes what they mean.
  cfg.minRegionArea = 4;
  cfg.mergeRegionArea = 20 * 20;
  // Detour accepts at most 6 vertices per polygon.
  cfg.maxVertsPerPoly = 6;
  cfg.detailSampleDist = cfg.cs * 6;
  cfg.detailSampleMaxError = cfg.ch;
  rcVcopy(cfg.bmin, &lo.x);
  rcVcopy(cfg.bmax, &hi.x);
  // Leaves standing room above the highest surface; geometry lying in one level plane would
  // otherwise give a volume of no height.
  cfg.bmax[1] += s.agentHeight;
  rcCalcGridSize(cfg.bmin, cfg.bmax, cfg.cs, &cfg.width, &cfg.height);

  const float* verts = g.vertices().data();
  const int nverts = static_cast<int>(g.vertices().size() / 3);
  const int* tris = g.triangles().data();
  const int ntris = static_cast<int>(g.triangles().size() / 3);

  Owned<rcHeightfield, rcFreeHeightField> solid{rcAllocHeightfield()};
  if (!solid.p || !rcCreateHeightfield(&ctx, *solid.p, cfg.width, cfg.height, cfg.bmin, cfg.bmax, cfg.cs, cfg.ch)) {
    Fail(error, "out of memory for the height field");
    return nullptr;
  }
  // Zero means not walkable. Only faces flatter than maxSlope are raised from it; the others are
  // still rasterised and act as obstacles.
  std::vector<unsigned char> areas(static_cast<std::size_t>(ntris), 0);
  rcMarkWalkableTriangles(&ctx, cfg.walkableSlopeAngle, verts, nverts, tris, ntris, areas.data());
  if (!rcRasterizeTriangles(&ctx, verts, nverts, tris, areas.data(), ntris, *solid.p, cfg.walkableClimb)) {
    Fail(error, "the triangles could not be rasterised");
    return nullptr;
  }
  // This filter can make low steps walkable again, so it runs before the two that remove ledges
  // and places without headroom.
  rcFilterLowHangingWalkableObstacles(&ctx, cfg.walkableClimb, *solid.p);
  rcFilterLedgeSpans(&ctx, cfg.walkableHeight, cfg.walkableClimb, *solid.p);
  rcFilterWalkableLowHeightSpans(&ctx, cfg.walkableHeight, *solid.p);

  Owned<rcCompactHeightfield, rcFreeCompactHeightfield> chf{rcAllocCompactHeightfield()};
  // The chain stops at the first failure. Erosion comes before the regions so that they already
  // keep the agent radius from walls, and the distance field must exist before regions are built.
  if (!chf.p || !rcBuildCompactHeightfield(&ctx, cfg.walkableHeight, cfg.walkableClimb, *solid.p, *chf.p) ||
      !rcErodeWalkableArea(&ctx, cfg.walkableRadius, *chf.p) || !rcBuildDistanceField(&ctx, *chf.p) ||
      !rcBuildRegions(&ctx, *chf.p, 0, cfg.minRegionArea, cfg.mergeRegionArea)) {
    Fail(error, "the walkable regions could not be built");
    return nullptr;
  }
  Owned<rcContourSet, rcFreeContourSet> cset{rcAllocContourSet()};
  Owned<rcPolyMesh, rcFreePolyMesh> pmesh{rcAllocPolyMesh()};
  Owned<rcPolyMeshDetail, rcFreePolyMeshDetail> dmesh{rcAllocPolyMeshDetail()};
  if (!cset.p || !pmesh.p || !dmesh.p ||
      !rcBuildContours(&ctx, *chf.p, cfg.maxSimplificationError, cfg.maxEdgeLen, *cset.p) ||
      !rcBuildPolyMesh(&ctx, *cset.p, cfg.maxVertsPerPoly, *pmesh.p) ||
      !rcBuildPolyMeshDetail(&ctx, *pmesh.p, *chf.p, cfg.detailSampleDist, cfg.detailSampleMaxError, *dmesh.p)) {
    Fail(error, "the polygon mesh could not be built");
    return nullptr;
  }
  if (pmesh.p->npolys == 0) {
    Fail(error, "no walkable floor");
    return nullptr;
  }
  // Recast leaves the flags at zero, and the query filter rejects a polygon with no included flag,
  // so without this step no floor would be found.
  for (int i = 0; i < pmesh.p->npolys; ++i) {
    if (pmesh.p->areas[i] == RC_WALKABLE_AREA) pmesh.p->flags[i] = kWalk;
  }

  // Parallel arrays: link i owns floats 6i to 6i+5 here and entry i in each of the others.
  std::vector<float> linkVerts;
  std::vector<float> linkRads;
  std::vector<unsigned char> linkDirs, linkAreas;
  std::vector<unsigned short> linkFlags;
  std::vector<unsigned int> linkIds;
  for (const NavLink& l : g.links()) {
    linkVerts.insert(linkVerts.end(), {l.from.x, l.from.y, l.from.z, l.to.x, l.to.y, l.to.z});
    linkRads.push_back(l.radius);
    linkDirs.push_back(l.bothWays ? DT_OFFMESH_CON_BIDIR : 0);
    linkAreas.push_back(RC_WALKABLE_AREA);
    linkFlags.push_back(kClimb);
    linkIds.push_back(static_cast<unsigned int>(1000 + linkIds.size()));
  }

  // These pointers are only borrowed: dtCreateNavMeshData copies into its own block, so the meshes
  // and link arrays may go when Build returns.
  dtNavMeshCreateParams params{};
  params.verts = pmesh.p->verts;
  params.vertCount = pmesh.p->nverts;
  params.polys = pmesh.p->polys;
  params.polyAreas = pmesh.p->areas;
  params.polyFlags = pmesh.p->flags;
  params.polyCount = pmesh.p->npolys;
  params.nvp = pmesh.p->nvp;
  params.detailMeshes = dmesh.p->meshes;
  params.detailVerts = dmesh.p->verts;
  params.detailVertsCount = dmesh.p->nverts;
  params.detailTris = dmesh.p->tris;
  params.detailTriCount = dmesh.p->ntris;
  params.offMeshConVerts = linkVerts.data();
  params.offMeshConRad = linkRads.data();
  params.offMeshConDir = linkDirs.data();
  params.offMeshConAreas = linkAreas.data();
  params.offMeshConFlags = linkFlags.data();
  params.offMeshConUserID = linkIds.data();
  params.offMeshConCount = static_cast<int>(linkRads.size());
  // Metres here, unlike the cell counts in cfg.
  params.walkableHeight = s.agentHeight;
  params.walkableRadius = s.agentRadius;
  params.walkableClimb = s.agentClimb;
  rcVcopy(params.bmin, pmesh.p->bmin);
  rcVcopy(params.bmax, pmesh.p->bmax);
  params.cs = cfg.cs;
  params.ch = cfg.ch;
  params.buildBvTree = true;

  unsigned char* data = nullptr;
  int dataSize = 0;
  if (!dtCreateNavMeshData(&params, &data, &dataSize)) {
    Fail(error, "the navigation data could not be built (too many vertices for one tile?)");
    return nullptr;
  }
  auto impl = std::make_unique<Impl>();
  impl->mesh = dtAllocNavMesh();
  // With DT_TILE_FREE_DATA the mesh owns the data once init succeeds; until then Build must free
  // it.
  if (!impl->mesh || dtStatusFailed(impl->mesh->init(data, dataSize, DT_TILE_FREE_DATA))) {
    dtFree(data);
    Fail(error, "the navigation mesh could not be set up");
    return nullptr;
  }
  impl->query = dtAllocNavMeshQuery();
  // 2048 is the search node limit; a search that runs out returns a partial path.
  if (!impl->query || dtStatusFailed(impl->query->init(impl->mesh, 2048))) {
    Fail(error, "the path query could not be set up");
    return nullptr;
  }
  impl->filter.setIncludeFlags(kWalk | kClimb);
  impl->polys = pmesh.p->npolys;
  return std::unique_ptr<NavMesh>(new NavMesh(std::move(impl), s));
}

int NavMesh::polygonCount() const { return m_impl->polys; }

bool NavMesh::NearestPoint(engine::Vec3 p, engine::Vec3& out) const {
  dtPolyRef ref = 0;
  float q[3];
  // Detour reports success even when the box holds no polygon, so the reference is tested too. On
  // failure out is left as it was.
  if (dtStatusFailed(m_impl->query->findNearestPoly(&p.x, kExtents, &m_impl->filter, &ref, q)) || !ref) return false;
  out = {q[0], q[1], q[2]};
  return true;
}

NavPath NavMesh::FindPath(engine::Vec3 start, engine::Vec3 end) const {
  NavPath out;
  dtNavMeshQuery& q = *m_impl->query;
  dtPolyRef from = 0, to = 0;
  float a[3], b[3];
  if (dtStatusFailed(q.findNearestPoly(&start.x, kExtents, &m_impl->filter, &from, a)) || !from) return out;
  if (dtStatusFailed(q.findNearestPoly(&end.x, kExtents, &m_impl->filter, &to, b)) || !to) return out;
  dtPolyRef polys[kMaxPolys];
  int npolys = 0;
  const dtStatus st = q.findPath(from, to, a, b, &m_impl->filter, polys, &npolys, kMaxPolys);
  if (dtStatusFailed(st) || npolys == 0) return out;
  float target[3] = {b[0], b[1], b[2]};
  // Complete needs both: the corridor ends on the goal polygon and Detour did not mark the result
  // partial.
  out.complete = polys[npolys - 1] == to && !dtStatusDetail(st, DT_PARTIAL_RESULT);
  // When the goal was not reached, aim for the point of the last polygon closest to it.
  if (polys[npolys - 1] != to) q.closestPointOnPoly(polys[npolys - 1], b, target, nullptr);
  float corners[kMaxPolys * 3];
  unsigned char flags[kMaxPolys];
  dtPolyRef refs[kMaxPolys];
  int n = 0;
  // A fresh NavPath is returned because complete may already be set in out.
  if (dtStatusFailed(q.findStraightPath(a, target, polys, npolys, corners, flags, refs, &n, kMaxPolys)))
    return NavPath{};
  for (int i = 0; i < n; ++i) out.corners.push_back({corners[3 * i], corners[3 * i + 1], corners[3 * i + 2]});
  return out;
}

}  // namespace ferrox::nav
