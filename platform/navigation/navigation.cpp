#include "platform/navigation.h"

#include <DetourCommon.h>
#include <DetourCrowd.h>
#include <DetourNavMesh.h>
#include <DetourNavMeshBuilder.h>
#include <DetourNavMeshQuery.h>
#include <Recast.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "platform/registration.h"

namespace endzone {

ENDZONE_REGISTER(NavMeshSurface, t) {
  t.Field("center", &NavMeshSurface::center,
          "the walkable box's centre in the object's local space, in metres; its top face is ground");
  t.Field("size", &NavMeshSurface::size, "the walkable box's size along the object's local axes, in metres");
}

ENDZONE_REGISTER(NavMeshObstacle, t) {
  t.Field("center", &NavMeshObstacle::center, "the obstacle box's centre in the object's local space, in metres");
  t.Field("size", &NavMeshObstacle::size, "the obstacle box's size along the object's local axes, in metres");
  t.Field("carve", &NavMeshObstacle::carve,
          "cut out of the mesh (with the agents' radius around it) when it is built; off: a moving obstacle agents "
          "steer round");
}

ENDZONE_REGISTER(NavMeshAgent, t) {
  t.Field("speed", &NavMeshAgent::speed, "top speed in metres per second");
  t.Field("angularSpeed", &NavMeshAgent::angularSpeed,
          "turn rate towards the walking direction, in degrees per second");
  t.Field("acceleration", &NavMeshAgent::acceleration, "how fast it gets up to speed, in metres per second squared");
  t.Field("stoppingDistance", &NavMeshAgent::stoppingDistance,
          "stops this many metres short of the destination; 0 stops on it");
  t.Field("radius", &NavMeshAgent::radius, "the agent's radius in metres, kept clear of others and of obstacles");
  t.Field("height", &NavMeshAgent::height,
          "the agent's height in metres; an obstacle whose underside is above it does not block");
  t.Field("updateRotation", &NavMeshAgent::updateRotation, "turns the object to face where it walks");
  t.Op("ResetPath", &NavMeshAgent::ResetPath, "drops the destination; the agent stops where it is");
}

ENDZONE_SYSTEM(Navigation, SystemOrder::Navigation);

namespace {

// The crowd holds the scene's agents and its moving obstacles' circles; it
// is sized for them when a scene loads (Detour's crowd cannot grow), at
// least this, in steps of this.
constexpr int kCrowdStep = 128;
constexpr float kMaxAgentRadius = 1.0f;
constexpr float kArrive = 0.1f;  // closer than this to the destination counts as there
constexpr unsigned short kWalkFlag = 1;
// A moving obstacle's circles: about this far apart along it (wider boxes:
// as far apart as they are wide), and where unused circles wait, far below
// every agent so none of them counts it as a neighbour.
constexpr float kCircleSpacing = 1.0f;
constexpr float kParkedHeight = -1.0e4f;
// Kept clear of a moving obstacle beyond the agent's radius: what an agent
// carries (a runner's swinging arms) reaches past it.
constexpr float kMoverMargin = 0.3f;
// Detour's avoidance tries 15 directions round the one it wants and refines
// the best of them this many times; its default of 5 was half of a chaser's
// own per-step cost.
constexpr unsigned char kAvoidanceDepth = 3;
// A moving obstacle's circle past this is scaled far beyond any prop: the
// crowd's grid would file it under millions of cells every frame.
constexpr float kMaxMoverRadius = 20.0f;
// A box that jumps faster than this was put somewhere, not moved.
constexpr float kObstaclePlacementSpeed = 50.0f;
// A destination within the first of the last one slides the path's end to
// it instead of a new search (a runner covers 0.2 units a step); an end
// left farther than the second from it was walled off.
constexpr float kTargetSlide = 1.0f;
constexpr float kTargetReached = 1e-3f;

template <class T, void (*Free)(T*)>
struct Deleter {
  void operator()(T* p) const { Free(p); }
};

Navigation* NavSystem() {
  return Engine::Current() ? Engine::Get().GetSystem<Navigation>() : nullptr;
}

void Corners(const NavMeshBox& b, float out[8][3]) {
  for (int i = 0; i < 8; ++i) {
    Vector3 local{(i & 1 ? 0.5f : -0.5f) * b.size.x, (i & 2 ? 0.5f : -0.5f) * b.size.y,
                  (i & 4 ? 0.5f : -0.5f) * b.size.z};
    Vector3 w = b.center + b.rotation * local;
    out[i][0] = w.x;
    out[i][1] = w.y;
    out[i][2] = w.z;
  }
}

// Six quads; +Y (the top) is the third.
constexpr int kQuads[6][4] = {{0, 4, 6, 2}, {1, 3, 7, 5}, {2, 6, 7, 3}, {0, 1, 5, 4}, {0, 2, 3, 1}, {4, 5, 7, 6}};

// The grid Recast sizes from the bounds: past these the build takes
// seconds and gigabytes (or overflows its own sizes) for what is a broken
// scene. The shipped field is 160 x 600 cells.
constexpr double kMaxCells = 4'000'000;    // 400 x 400 units at 0.2 a cell
constexpr double kMaxHeightCells = 8'000;  // Recast's spans hold 13 bits of height

// Checks the boxes before anything is sized from them; false with the line
// to print. A separate pass so the build itself stays as Recast wants it.
bool CheckBuildBounds(const NavMeshBuildInput& input, const NavMeshBuildSettings& s, std::string* why) {
  auto named = [&](const NavMeshBox& b) {
    const size_t i = size_t(&b - input.boxes.data());
    return i < input.sources.size() ? "\"" + input.sources[i] + "\"" : std::string("a navmesh box");
  };
  double lo[3] = {1e300, 1e300, 1e300}, hi[3] = {-1e300, -1e300, -1e300};
  const NavMeshBox* widest = nullptr;
  double widestArea = -1;
  for (const NavMeshBox& b : input.boxes) {
    const float parts[] = {b.center.x, b.center.y,   b.center.z,   b.size.x,     b.size.y,
                           b.size.z,   b.rotation.x, b.rotation.y, b.rotation.z, b.rotation.w};
    for (float f : parts)
      if (!std::isfinite(f)) {
        *why = "Navigation: " + named(b) + " has a position, rotation or size that is not a finite number";
        return false;
      }
    float c[8][3];
    Corners(b, c);
    double blo[3] = {1e300, 1e300, 1e300}, bhi[3] = {-1e300, -1e300, -1e300};
    for (auto& v : c)
      for (int k = 0; k < 3; ++k) {
        if (!std::isfinite(v[k])) {
          *why = "Navigation: " + named(b) + " reaches beyond any number";
          return false;
        }
        blo[k] = std::min(blo[k], double(v[k]));
        bhi[k] = std::max(bhi[k], double(v[k]));
      }
    for (int k = 0; k < 3; ++k) lo[k] = std::min(lo[k], blo[k]), hi[k] = std::max(hi[k], bhi[k]);
    const double area = (bhi[0] - blo[0]) * (bhi[2] - blo[2]);
    if (area > widestArea) widestArea = area, widest = &b;
  }
  const double w = (hi[0] - lo[0]) / s.cellSize, d = (hi[2] - lo[2]) / s.cellSize;
  const double h = (hi[1] - lo[1] + 1.0 + s.agentHeight) / s.cellHeight;
  if (w * d > kMaxCells || h > kMaxHeightCells) {
    char size[96];
    std::snprintf(size, sizeof size, "%.4g x %.4g x %.4g", hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]);
    *why = "Navigation: the walkable area is " + std::string(size) + " units, more than a navmesh can hold (" +
           std::to_string(int(std::sqrt(kMaxCells) * s.cellSize)) + " x " +
           std::to_string(int(kMaxHeightCells * s.cellHeight)) + " x " +
           std::to_string(int(std::sqrt(kMaxCells) * s.cellSize)) + "); the largest part is " +
           (widest ? named(*widest) : std::string("unknown")) + "; this scene has no navmesh";
    return false;
  }
  return true;
}

// A box whose faces are square to the grid: upright, turned only by quarter
// turns about Y. Its footprint is a rectangle of cells.
constexpr float kSquareTolerance = 1e-5f;
bool Squared(const NavMeshBox& b) {
  const Vector3 up = b.rotation * Vector3::up(), right = b.rotation * Vector3::right();
  return up.y >= 1.0f - kSquareTolerance &&
         (std::fabs(right.x) >= 1.0f - kSquareTolerance || std::fabs(right.z) >= 1.0f - kSquareTolerance);
}

// A squared box's bounds and the area of its top.
struct Column {
  float lo[3], hi[3];
  unsigned char area;
};

// The spans rasterising a squared box would give, written straight in: each
// cell its footprint overlaps gets one from its bottom to its top. The field
// is a single box of about a hundred thousand cells, and clipping its faces
// cell by cell was the costliest step of the build.
bool AddColumn(rcContext& ctx, rcHeightfield& hf, const Column& c, int mergeClimb) {
  const float ics = 1.0f / hf.cs, ich = 1.0f / hf.ch, edge = 1e-4f;
  const int x0 = std::max(0, int(std::floor((c.lo[0] - hf.bmin[0]) * ics + edge)));
  const int x1 = std::min(hf.width - 1, int(std::ceil((c.hi[0] - hf.bmin[0]) * ics - edge)) - 1);
  const int z0 = std::max(0, int(std::floor((c.lo[2] - hf.bmin[2]) * ics + edge)));
  const int z1 = std::min(hf.height - 1, int(std::ceil((c.hi[2] - hf.bmin[2]) * ics - edge)) - 1);
  const float top = hf.bmax[1] - hf.bmin[1];
  float lo = c.lo[1] - hf.bmin[1], hi = c.hi[1] - hf.bmin[1];
  if (hi < 0.0f || lo > top) return true;
  lo = std::max(lo, 0.0f);
  hi = std::min(hi, top);
  const int smin = std::clamp(int(std::floor(lo * ich)), 0, RC_SPAN_MAX_HEIGHT);
  const int smax = std::clamp(int(std::ceil(hi * ich)), smin + 1, RC_SPAN_MAX_HEIGHT);
  for (int z = z0; z <= z1; ++z)
    for (int x = x0; x <= x1; ++x)
      if (!rcAddSpan(&ctx, hf, x, z, (unsigned short)smin, (unsigned short)smax, c.area, mergeClimb)) return false;
  return true;
}

float Flat(const float* a, Vector3 b) {
  return std::hypot(a[0] - b.x, a[2] - b.z);
}

}  // namespace

struct Navigation::Mesh {
  std::unique_ptr<dtNavMesh, Deleter<dtNavMesh, dtFreeNavMesh>> nav;
  std::unique_ptr<dtNavMeshQuery, Deleter<dtNavMeshQuery, dtFreeNavMeshQuery>> query;
  std::unique_ptr<dtCrowd, Deleter<dtCrowd, dtFreeCrowd>> crowd;
  dtQueryFilter filter;
  int polys = 0;
  int capacity = 0;  // crowd slots
};

Navigation::Navigation() = default;
Navigation::~Navigation() = default;

// The boxes are taken now, as the scene stands; the build waits for a use.
// A broken field is still reported at load.
void Navigation::SceneLoaded(const Scene&) {
  NavMeshBuildInput input;
  CollectSceneInput(input);
  owing_ = false;
  if (std::string why; !input.boxes.empty() && !CheckBuildBounds(input, NavMeshBuildSettings{}, &why)) {
    Debug::LogError(why);
    input.boxes.clear();
  }
  const int wanted = int(agents_.size()) + int(movers_.size()) * NavMeshObstacle::kMaxCircles;
  crowdCapacity_ = (wanted + kCrowdStep - 1) / kCrowdStep * kCrowdStep;
  crowdCapacity_ = std::max(crowdCapacity_, kCrowdStep);
  // The same field: the mesh and the agents on it stay, while they fit.
  if (mesh_ && !input.boxes.empty() && input.boxes == built_.boxes && mesh_->capacity >= crowdCapacity_) return;
  warnedFull_ = false;
  mesh_.reset();
  built_ = {};
  for (NavMeshAgent* a : agents_) a->crowdIndex_ = -1;
  for (NavMeshObstacle* o : movers_) o->circleSlots_ = 0;
  if (input.boxes.empty()) return;
  owed_ = std::move(input);
  owing_ = true;
}

Navigation::Mesh* Navigation::Ensure() {
  if (owing_) {
    owing_ = false;
    Build(owed_);
    owed_ = {};
  }
  return mesh_.get();
}

void Navigation::CollectSceneInput(NavMeshBuildInput& out) {
  std::vector<NavMeshSurface*> surfaces;
  std::vector<NavMeshObstacle*> obstacles;
  Object::FindObjectsOfType(surfaces);
  Object::FindObjectsOfType(obstacles);
  auto box = [](Transform* t, Vector3 center, Vector3 size, bool walkable) {
    Vector3 s = t->lossyScale();
    return NavMeshBox{t->TransformPoint(center), t->rotation(), Vector3::Scale(size, s), walkable};
  };
  for (NavMeshSurface* s : surfaces)
    if (s->enabled()) {
      out.boxes.push_back(box(s->transform(), s->center, s->size, true));
      out.sources.resize(out.boxes.size() - 1);
      out.sources.push_back(s->gameObject()->name);
    }
  for (NavMeshObstacle* o : obstacles)
    if (o->enabled() && o->carve) {
      out.boxes.push_back(box(o->transform(), o->center, o->size, false));
      out.sources.resize(out.boxes.size() - 1);
      out.sources.push_back(o->gameObject()->name);
    }
}

bool Navigation::BuildFromScene() {
  NavMeshBuildInput input;
  CollectSceneInput(input);
  if (input.boxes.empty()) {
    owing_ = false;
    mesh_.reset();
    built_ = {};
    for (NavMeshAgent* a : agents_) a->crowdIndex_ = -1;
    for (NavMeshObstacle* o : movers_) o->circleSlots_ = 0;
    return false;
  }
  return Build(input);
}

bool Navigation::Build(const NavMeshBuildInput& input, const NavMeshBuildSettings& s) {
  owing_ = false;
  mesh_.reset();
  built_ = {};
  for (NavMeshAgent* a : agents_) a->crowdIndex_ = -1;
  for (NavMeshObstacle* o : movers_) o->circleSlots_ = 0;
  if (std::string why; !CheckBuildBounds(input, s, &why)) {
    Debug::LogError(why);
    return false;
  }

  float bmin[3] = {1e30f, 1e30f, 1e30f}, bmax[3] = {-1e30f, -1e30f, -1e30f};
  std::vector<float> verts;
  std::vector<int> walkTris, solidTris;
  std::vector<unsigned char> walkAreas;
  std::vector<Column> walkColumns, solidColumns;
  const float cosSlope = std::cos(s.agentMaxSlope * Mathf::Deg2Rad);
  bool anyWalkable = false;
  // Every walkable top level and at one height: the polygons lie on it.
  bool flat = true;
  float flatTop = 0.0f;
  int walkables = 0;
  for (const NavMeshBox& b : input.boxes) {
    float c[8][3];
    Corners(b, c);
    Column col{{1e30f, 1e30f, 1e30f}, {-1e30f, -1e30f, -1e30f}, RC_NULL_AREA};
    for (auto& v : c)
      for (int k = 0; k < 3; ++k) col.lo[k] = std::min(col.lo[k], v[k]), col.hi[k] = std::max(col.hi[k], v[k]);
    for (int k = 0; k < 3; ++k) bmin[k] = std::min(bmin[k], col.lo[k]), bmax[k] = std::max(bmax[k], col.hi[k]);
    const bool topWalkable = b.walkable && (b.rotation * Vector3::up()).y >= cosSlope;
    anyWalkable |= topWalkable;
    if (b.walkable) {
      const bool level = (b.rotation * Vector3::up()).y >= 1.0f - kSquareTolerance;
      if (walkables++ == 0) flatTop = col.hi[1];
      flat = flat && level && std::fabs(col.hi[1] - flatTop) <= s.cellHeight * 0.5f;
    }
    if (Squared(b)) {
      col.area = topWalkable ? RC_WALKABLE_AREA : RC_NULL_AREA;
      (b.walkable ? walkColumns : solidColumns).push_back(col);
      continue;
    }
    int base = int(verts.size() / 3);
    for (auto& v : c) verts.insert(verts.end(), v, v + 3);
    for (int q = 0; q < 6; ++q) {
      const int* f = kQuads[q];
      int tris[6] = {f[0], f[1], f[2], f[0], f[2], f[3]};
      auto& dst = b.walkable ? walkTris : solidTris;
      for (int i : tris) dst.push_back(base + i);
      if (b.walkable) {
        unsigned char area = q == 2 && topWalkable ? RC_WALKABLE_AREA : RC_NULL_AREA;
        walkAreas.push_back(area);
        walkAreas.push_back(area);
      }
    }
  }
  if (!anyWalkable) {
    Debug::LogError("Navigation: nothing walkable to build a mesh from");
    return false;
  }
  bmin[1] -= 1.0f;
  bmax[1] += s.agentHeight;

  rcConfig cfg{};
  cfg.cs = s.cellSize;
  cfg.ch = s.cellHeight;
  cfg.walkableSlopeAngle = s.agentMaxSlope;
  cfg.walkableHeight = int(std::ceil(s.agentHeight / cfg.ch));
  cfg.walkableClimb = int(std::floor(s.agentMaxClimb / cfg.ch));
  cfg.walkableRadius = int(std::ceil(s.agentRadius / cfg.cs));
  cfg.maxEdgeLen = int(12.0f / cfg.cs);
  cfg.maxSimplificationError = 1.3f;
  cfg.minRegionArea = 8 * 8;
  cfg.mergeRegionArea = 20 * 20;
  cfg.maxVertsPerPoly = 6;
  cfg.detailSampleDist = cfg.cs * 6;
  cfg.detailSampleMaxError = cfg.ch;
  rcVcopy(cfg.bmin, bmin);
  rcVcopy(cfg.bmax, bmax);
  rcCalcGridSize(cfg.bmin, cfg.bmax, cfg.cs, &cfg.width, &cfg.height);

  rcContext ctx(false);
  std::unique_ptr<rcHeightfield, Deleter<rcHeightfield, rcFreeHeightField>> hf(rcAllocHeightfield());
  std::unique_ptr<rcCompactHeightfield, Deleter<rcCompactHeightfield, rcFreeCompactHeightfield>> chf(
      rcAllocCompactHeightfield());
  std::unique_ptr<rcContourSet, Deleter<rcContourSet, rcFreeContourSet>> cset(rcAllocContourSet());
  std::unique_ptr<rcPolyMesh, Deleter<rcPolyMesh, rcFreePolyMesh>> pmesh(rcAllocPolyMesh());
  std::unique_ptr<rcPolyMeshDetail, Deleter<rcPolyMeshDetail, rcFreePolyMeshDetail>> dmesh(rcAllocPolyMeshDetail());
  const int nv = int(verts.size() / 3);
  bool ok = rcCreateHeightfield(&ctx, *hf, cfg.width, cfg.height, cfg.bmin, cfg.bmax, cfg.cs, cfg.ch);
  for (const Column& col : walkColumns) ok = ok && AddColumn(ctx, *hf, col, cfg.walkableClimb);
  if (ok && !walkTris.empty())
    ok = rcRasterizeTriangles(&ctx, verts.data(), nv, walkTris.data(), walkAreas.data(), int(walkTris.size() / 3), *hf,
                              cfg.walkableClimb);
  for (const Column& col : solidColumns) ok = ok && AddColumn(ctx, *hf, col, cfg.walkableClimb);
  if (ok && !solidTris.empty()) {
    std::vector<unsigned char> none(solidTris.size() / 3, RC_NULL_AREA);
    ok = rcRasterizeTriangles(&ctx, verts.data(), nv, solidTris.data(), none.data(), int(none.size()), *hf,
                              cfg.walkableClimb);
  }
  if (ok) {
    rcFilterLowHangingWalkableObstacles(&ctx, cfg.walkableClimb, *hf);
    // On a flat field the only drops are its outer edges, and erosion keeps
    // agents off those already.
    if (!flat) rcFilterLedgeSpans(&ctx, cfg.walkableHeight, cfg.walkableClimb, *hf);
    rcFilterWalkableLowHeightSpans(&ctx, cfg.walkableHeight, *hf);
    ok = rcBuildCompactHeightfield(&ctx, cfg.walkableHeight, cfg.walkableClimb, *hf, *chf);
  }
  if (ok) {
    // Carve: the whole footprint of each obstacle, whatever its top looks like.
    for (const NavMeshBox& b : input.boxes) {
      if (b.walkable) continue;
      float c[8][3];
      Corners(b, c);
      float foot[12];
      const int order[4] = {0, 1, 5, 4};
      float lo = 1e30f, hi = -1e30f;
      for (auto& v : c) lo = std::min(lo, v[1]), hi = std::max(hi, v[1]);
      for (int i = 0; i < 4; ++i) rcVcopy(&foot[i * 3], c[order[i]]);
      rcMarkConvexPolyArea(&ctx, foot, 4, lo - cfg.walkableClimb * cfg.ch, hi + 0.1f, RC_NULL_AREA, *chf);
    }
    // Monotone regions, not watershed: no distance field (a third of the
    // build), and agents' paths round the levels' obstacles came out as
    // short. Layers need none either, but leave each obstacle a hole in one
    // big region, and triangulating that took 9 ms for a dozen obstacles.
    ok = rcErodeWalkableArea(&ctx, cfg.walkableRadius, *chf) &&
         rcBuildRegionsMonotone(&ctx, *chf, 0, cfg.minRegionArea, cfg.mergeRegionArea) &&
         rcBuildContours(&ctx, *chf, cfg.maxSimplificationError, cfg.maxEdgeLen, *cset) &&
         rcBuildPolyMesh(&ctx, *cset, cfg.maxVertsPerPoly, *pmesh);
    // A flat field's polygons are their own detail: Detour triangulates them.
    // (A sample distance of 0 is no way to ask for that: Recast never
    // returns from it.)
    if (ok && !flat)
      ok = rcBuildPolyMeshDetail(&ctx, *pmesh, *chf, cfg.detailSampleDist, cfg.detailSampleMaxError, *dmesh);
  }
  if (!ok || pmesh->npolys == 0) {
    Debug::LogError("Navigation: the mesh could not be built (", ok ? "no walkable polygons" : "Recast failed", ")");
    return false;
  }
  for (int i = 0; i < pmesh->npolys; ++i) pmesh->flags[i] = pmesh->areas[i] == RC_WALKABLE_AREA ? kWalkFlag : 0;
  // Recast lifts a detail mesh one cell height above the spans it samples;
  // polygons standing in for it are lifted the same, so agents stand where
  // they would on it.
  if (flat)
    for (int i = 0; i < pmesh->nverts; ++i) ++pmesh->verts[i * 3 + 1];

  dtNavMeshCreateParams p{};
  p.verts = pmesh->verts;
  p.vertCount = pmesh->nverts;
  p.polys = pmesh->polys;
  p.polyAreas = pmesh->areas;
  p.polyFlags = pmesh->flags;
  p.polyCount = pmesh->npolys;
  p.nvp = pmesh->nvp;
  if (!flat) {
    p.detailMeshes = dmesh->meshes;
    p.detailVerts = dmesh->verts;
    p.detailVertsCount = dmesh->nverts;
    p.detailTris = dmesh->tris;
    p.detailTriCount = dmesh->ntris;
  }
  p.walkableHeight = s.agentHeight;
  p.walkableRadius = s.agentRadius;
  p.walkableClimb = s.agentMaxClimb;
  rcVcopy(p.bmin, pmesh->bmin);
  rcVcopy(p.bmax, pmesh->bmax);
  p.cs = cfg.cs;
  p.ch = cfg.ch;
  p.buildBvTree = true;
  unsigned char* data = nullptr;
  int dataSize = 0;
  if (!dtCreateNavMeshData(&p, &data, &dataSize)) {
    Debug::LogError("Navigation: Detour could not take the mesh");
    return false;
  }
  auto mesh = std::make_unique<Mesh>();
  mesh->nav.reset(dtAllocNavMesh());
  if (dtStatusFailed(mesh->nav->init(data, dataSize, DT_TILE_FREE_DATA))) {
    dtFree(data);
    Debug::LogError("Navigation: Detour could not take the mesh");
    return false;
  }
  mesh->query.reset(dtAllocNavMeshQuery());
  mesh->crowd.reset(dtAllocCrowd());
  if (dtStatusFailed(mesh->query->init(mesh->nav.get(), 2048)) ||
      !mesh->crowd->init(std::max(crowdCapacity_, kCrowdStep), kMaxAgentRadius, mesh->nav.get())) {
    Debug::LogError("Navigation: out of memory for the mesh queries");
    return false;
  }
  mesh->filter.setIncludeFlags(kWalkFlag);
  mesh->crowd->getEditableFilter(0)->setIncludeFlags(kWalkFlag);
  {
    dtObstacleAvoidanceParams avoid = *mesh->crowd->getObstacleAvoidanceParams(0);
    avoid.adaptiveDepth = kAvoidanceDepth;
    mesh->crowd->setObstacleAvoidanceParams(0, &avoid);
  }
  mesh->polys = pmesh->npolys;
  mesh->capacity = std::max(crowdCapacity_, kCrowdStep);
  mesh_ = std::move(mesh);
  ++builds_;
  // Only the scene's own kind of build is kept for the next level.
  if (s == NavMeshBuildSettings{}) built_ = input;
  return true;
}

bool Navigation::hasNavMesh() {
  return Ensure() != nullptr;
}
int Navigation::polygonCount() {
  return Ensure() ? mesh_->polys : 0;
}

bool Navigation::SamplePosition(Vector3 point, NavMeshHit& hit, float maxDistance) {
  hit = NavMeshHit{};
  if (!Ensure() || maxDistance <= 0) return false;
  const float c[3] = {point.x, point.y, point.z};
  const float ext[3] = {maxDistance, maxDistance, maxDistance};
  dtPolyRef ref = 0;
  float nearest[3];
  if (dtStatusFailed(mesh_->query->findNearestPoly(c, ext, &mesh_->filter, &ref, nearest)) || !ref) return false;
  Vector3 p{nearest[0], nearest[1], nearest[2]};
  float d = Vector3::Distance(p, point);
  if (d > maxDistance) return false;
  hit = NavMeshHit{p, d, true};
  return true;
}

bool NavMesh::SamplePosition(Vector3 point, NavMeshHit& hit, float maxDistance, int /*areaMask*/) {
  Navigation* n = NavSystem();
  if (!n) {
    hit = NavMeshHit{};
    return false;
  }
  return n->SamplePosition(point, hit, maxDistance);
}

void Navigation::Add(NavMeshAgent* a) {
  if (std::find(agents_.begin(), agents_.end(), a) == agents_.end()) agents_.push_back(a);
}

void Navigation::Remove(NavMeshAgent* a) {
  if (mesh_ && a->crowdIndex_ >= 0) mesh_->crowd->removeAgent(a->crowdIndex_);
  a->crowdIndex_ = -1;
  std::erase(agents_, a);
}

void Navigation::Add(NavMeshObstacle* o) {
  if (std::find(movers_.begin(), movers_.end(), o) == movers_.end()) movers_.push_back(o);
}

void Navigation::Remove(NavMeshObstacle* o) {
  DropCircles(o);
  std::erase(movers_, o);
}

void Navigation::DropCircles(NavMeshObstacle* o) {
  if (mesh_)
    for (int i = 0; i < o->circleSlots_; ++i) mesh_->crowd->removeAgent(o->circles_[size_t(i)]);
  o->circleSlots_ = 0;
  o->moved_ = false;
}

// The box seen from above: its three half axes laid on the ground, measured
// along the longest of them and across it. A row of circles covers that
// rectangle, each moving as the point of the box under it moves, at the
// height of the box's underside: an agent whose head is below it (or far
// above it) does not count it as a neighbour.
void Navigation::MoveObstacle(NavMeshObstacle* o, float dt) {
  dtCrowd& crowd = *mesh_->crowd;
  Transform* t = o->transform();
  const Vector3 c = t->TransformPoint(o->center);
  const Quaternion q = t->rotation();
  const Vector3 half = Vector3::Scale(o->size, t->lossyScale()) * 0.5f;
  const Vector3 axes[3] = {q * Vector3{half.x, 0, 0}, q * Vector3{0, half.y, 0}, q * Vector3{0, 0, half.z}};
  float longest = -1.0f, ux = 1.0f, uz = 0.0f;
  for (const Vector3& a : axes)
    if (const float l = std::hypot(a.x, a.z); l > longest && l > 1e-4f) longest = l, ux = a.x / l, uz = a.z / l;
  float along = 0.0f, across = 0.0f, drop = 0.0f;
  for (const Vector3& a : axes) {
    along += std::fabs(a.x * ux + a.z * uz);
    across += std::fabs(a.z * ux - a.x * uz);
    drop += std::fabs(a.y);
  }
  const int count = std::clamp(int(std::ceil(2.0f * along / std::max(2.0f * across, kCircleSpacing))), 1,
                               NavMeshObstacle::kMaxCircles);
  const float share = along / float(count);  // half the length each circle covers
  const float radius = std::sqrt(share * share + across * across) + kMoverMargin;
  const float bottom = c.y - drop;
  if (!(radius <= kMaxMoverRadius) || !std::isfinite(bottom) || !std::isfinite(c.x) || !std::isfinite(c.z)) {
    if (!o->tooBig_)
      Debug::LogWarning("Navigation: the moving obstacle '", o->name(), "' is ", 2 * along, " x ", 2 * across,
                        " units at (", c.x, ", ", c.z, "), beyond what agents can steer round; they do not avoid it");
    o->tooBig_ = true;
    if (o->circleSlots_ > 0) DropCircles(o);
    return;
  }

  while (o->circleSlots_ < count) {
    dtCrowdAgentParams p{};
    p.radius = radius;
    p.height = std::max(2.0f * drop, 0.1f);
    const float pos[3] = {c.x, bottom, c.z};
    const int idx = crowd.addAgent(pos, &p);
    if (idx < 0) {
      if (!warnedFull_)
        Debug::LogError("Navigation: more than ", mesh_->capacity, " agents; '", o->name(), "' is not avoided");
      warnedFull_ = true;
      break;
    }
    // Never moved by the crowd: only seen by the others.
    crowd.getEditableAgent(idx)->state = DT_CROWDAGENT_STATE_INVALID;
    o->circles_[size_t(o->circleSlots_++)] = idx;
  }
  const Quaternion back = Quaternion::Inverse(q);
  for (int k = 0; k < o->circleSlots_; ++k) {
    dtCrowdAgent* ag = crowd.getEditableAgent(o->circles_[size_t(k)]);
    dtVset(ag->vel, 0, 0, 0);
    if (k >= count) {
      dtVset(ag->npos, c.x, kParkedHeight, c.z);
    } else {
      const float off = share * float(2 * k + 1) - along;
      const Vector3 at{c.x + ux * off, c.y, c.z + uz * off};
      if (o->moved_ && dt > 0) {
        const Vector3 before = o->lastCenter_ + o->lastRotation_ * (back * (at - c));
        const Vector3 v = (at - before) / dt;
        if (v.sqrMagnitude() < kObstaclePlacementSpeed * kObstaclePlacementSpeed) dtVset(ag->vel, v.x, 0, v.z);
      }
      dtVset(ag->npos, at.x, bottom, at.z);
      ag->params.radius = radius;
    }
    dtVcopy(ag->dvel, ag->vel);
    dtVcopy(ag->nvel, ag->vel);
  }
  o->lastCenter_ = c;
  o->lastRotation_ = q;
  o->moved_ = true;
}

void Navigation::Place(NavMeshAgent* a, Vector3 position) {
  if (!Ensure()) return;
  if (a->crowdIndex_ >= 0) mesh_->crowd->removeAgent(a->crowdIndex_);
  a->crowdIndex_ = -1;
  NavMeshHit hit;
  if (!SamplePosition(position, hit, kDestinationSnap)) return;
  dtCrowdAgentParams p{};
  p.radius = std::min(a->radius, kMaxAgentRadius);
  p.height = a->height;
  p.maxAcceleration = a->acceleration;
  p.maxSpeed = a->speed;
  p.collisionQueryRange = p.radius * 12.0f;
  p.pathOptimizationRange = p.radius * 30.0f;
  p.separationWeight = 2.0f;
  p.updateFlags = DT_CROWD_ANTICIPATE_TURNS | DT_CROWD_OPTIMIZE_VIS | DT_CROWD_OPTIMIZE_TOPO |
                  DT_CROWD_OBSTACLE_AVOIDANCE | DT_CROWD_SEPARATION;
  const float pos[3] = {hit.position.x, hit.position.y, hit.position.z};
  a->crowdIndex_ = mesh_->crowd->addAgent(pos, &p);
  if (a->crowdIndex_ < 0) {
    if (!warnedFull_)
      Debug::LogError("Navigation: more than ", mesh_->capacity, " agents; '", a->name(), "' stands still");
    warnedFull_ = true;
    return;
  }
  a->paramsSpeed_ = a->speed;
  a->paramsAccel_ = a->acceleration;
  a->transform()->SetPosition(hit.position);
  a->lastWritten_ = hit.position;
}

bool Navigation::RequestTarget(NavMeshAgent* a, Vector3 target) {
  if (!Ensure() || a->crowdIndex_ < 0) return false;
  if (MoveTarget(a, target)) return true;
  const float c[3] = {target.x, target.y, target.z};
  const float ext[3] = {kDestinationSnap, kDestinationSnap, kDestinationSnap};
  dtPolyRef ref = 0;
  float nearest[3];
  if (dtStatusFailed(mesh_->query->findNearestPoly(c, ext, &mesh_->filter, &ref, nearest)) || !ref) return false;
  Vector3 p{nearest[0], nearest[1], nearest[2]};
  if (Vector3::Distance(p, target) > kDestinationSnap) return false;
  const dtCrowdAgent* ag = mesh_->crowd->getAgent(a->crowdIndex_);
  // The same point every step (an ally's run point) needs no new search.
  bool same =
      a->hasPath_ && ag->targetState == DT_CROWDAGENT_TARGET_VALID && (p - a->destination_).sqrMagnitude() < 1e-6f;
  if (!same) mesh_->crowd->requestMoveTarget(a->crowdIndex_, ref, nearest);
  a->destination_ = p;
  a->hasPath_ = true;
  return true;
}

// A point that moved a little since the last request (a chaser's aim ahead
// of the running carrier, every step): the path's end slides along the
// mesh to it, as far as nothing walls it off. A new request would search
// the path again and drop the agent's wall segments, every step.
bool Navigation::MoveTarget(NavMeshAgent* a, Vector3 target) {
  if (!a->hasPath_ || std::hypot(target.x - a->destination_.x, target.z - a->destination_.z) > kTargetSlide)
    return false;
  dtCrowdAgent* ag = mesh_->crowd->getEditableAgent(a->crowdIndex_);
  if (ag->targetState != DT_CROWDAGENT_TARGET_VALID || ag->corridor.getPathCount() == 0) return false;
  const float want[3] = {target.x, ag->targetPos[1], target.z};
  if (!ag->corridor.moveTargetPosition(want, mesh_->query.get(), &mesh_->filter)) return false;
  const float* end = ag->corridor.getTarget();
  if (dtVdist2DSqr(end, want) > kTargetReached * kTargetReached || std::fabs(target.y - end[1]) > kDestinationSnap)
    return false;  // walled off on the way: search for it anew
  dtVcopy(ag->targetPos, end);
  ag->targetRef = ag->corridor.getLastPoly();
  a->destination_ = {end[0], end[1], end[2]};
  return true;
}

Vector3 Navigation::AgentVelocity(const NavMeshAgent* a) const {
  if (!mesh_ || a->crowdIndex_ < 0) return {};
  const float* v = mesh_->crowd->getAgent(a->crowdIndex_)->vel;
  return {v[0], v[1], v[2]};
}

void Navigation::AfterUpdate(float dt) {
  if (agents_.empty() || dt <= 0 || !Ensure()) return;
  dtCrowd& crowd = *mesh_->crowd;
  for (NavMeshObstacle* o : movers_) {
    if (o->carve) {
      if (o->circleSlots_ > 0) DropCircles(o);
      continue;
    }
    MoveObstacle(o, dt);
  }
  for (NavMeshAgent* a : agents_) {
    Vector3 now = a->transform()->position();
    // Joining the mesh, or moved by someone else (a teleport): place again.
    if (a->crowdIndex_ < 0 || (now - a->lastWritten_).sqrMagnitude() > 1e-6f) {
      bool had = a->hasPath_ || a->pending_;
      Vector3 dest = a->destination_;
      Place(a, now);
      if (a->crowdIndex_ < 0) continue;
      a->hasPath_ = false;
      a->pending_ = false;
      if (had) RequestTarget(a, dest);
    }
    if (a->speed != a->paramsSpeed_ || a->acceleration != a->paramsAccel_) {
      dtCrowdAgentParams p = crowd.getAgent(a->crowdIndex_)->params;
      p.maxSpeed = a->paramsSpeed_ = a->speed;
      p.maxAcceleration = a->paramsAccel_ = a->acceleration;
      crowd.updateAgentParameters(a->crowdIndex_, &p);
    }
    // An agent that never had a destination wants no speed: its avoidance
    // can only choose standing still, so it is not asked (a sleeping
    // chaser, a waiting team-mate). One that has stopped keeps it: it still
    // steps aside from whoever comes at it.
    dtCrowdAgent* ag = crowd.getEditableAgent(a->crowdIndex_);
    const bool still = ag->targetState == DT_CROWDAGENT_TARGET_NONE && ag->desiredSpeed == 0.0f &&
                       dtVlenSqr(ag->dvel) == 0.0f && dtVlenSqr(ag->vel) == 0.0f;
    if (still)
      ag->params.updateFlags &= (unsigned char)~DT_CROWD_OBSTACLE_AVOIDANCE;
    else
      ag->params.updateFlags |= DT_CROWD_OBSTACLE_AVOIDANCE;
  }
  crowd.update(dt, nullptr);
  for (NavMeshAgent* a : agents_) {
    if (a->crowdIndex_ < 0) continue;
    dtCrowdAgent* ag = crowd.getEditableAgent(a->crowdIndex_);
    if (a->hasPath_) {
      if (ag->targetState == DT_CROWDAGENT_TARGET_FAILED) {
        a->hasPath_ = false;
      } else if (ag->targetState == DT_CROWDAGENT_TARGET_VALID) {
        const float arrive = std::max(a->stoppingDistance, kArrive);
        const float* end = ag->corridor.getTarget();
        bool atTarget = Flat(ag->npos, a->destination_) <= arrive;
        // A partial path (the point cannot be reached) ends where it ends.
        bool atEnd = ag->corridor.getPathCount() > 0 && Flat(ag->npos, {end[0], end[1], end[2]}) <= arrive &&
                     dtVdist2DSqr(end, ag->targetPos) > 1e-4f;
        if (atTarget || atEnd) {
          a->hasPath_ = false;
          if (atTarget && a->stoppingDistance <= kArrive) dtVcopy(ag->npos, ag->targetPos);
          crowd.resetMoveTarget(a->crowdIndex_);
          dtVset(ag->vel, 0, 0, 0);
          dtVset(ag->nvel, 0, 0, 0);
          dtVset(ag->dvel, 0, 0, 0);
        }
      }
    }
    Vector3 pos{ag->npos[0], ag->npos[1], ag->npos[2]};
    Transform* t = a->transform();
    t->SetPosition(pos);
    a->lastWritten_ = t->position();
    Vector3 vel{ag->vel[0], 0, ag->vel[2]};
    if (a->updateRotation && vel.sqrMagnitude() > 0.01f)
      t->SetRotation(Quaternion::RotateTowards(t->rotation(), Quaternion::LookRotation(vel), a->angularSpeed * dt));
  }
}

// ---------------------------------------------------------------------------
// NavMeshObstacle: carving ones are read at build time; every enabled one is
// known to the system so that one that does not carve can be followed.

void NavMeshObstacle::OnEnable() {
  if (Navigation* n = NavSystem()) n->Add(this);
}

void NavMeshObstacle::OnDisable() {
  if (Navigation* n = NavSystem()) n->Remove(this);
}

// ---------------------------------------------------------------------------
// NavMeshAgent

void NavMeshAgent::OnEnable() {
  if (Navigation* n = NavSystem()) n->Add(this);
}

void NavMeshAgent::OnDisable() {
  hasPath_ = pending_ = false;
  if (Navigation* n = NavSystem()) n->Remove(this);
}

bool NavMeshAgent::SetDestination(Vector3 target) {
  Navigation* n = NavSystem();
  if (!n || !isActiveAndEnabled()) return false;
  if (crowdIndex_ < 0) {
    if (n->hasNavMesh()) {
      NavMeshHit hit;
      if (!n->SamplePosition(target, hit, kDestinationSnap)) return false;
      target = hit.position;
    }
    destination_ = target;  // taken up when the agent joins the mesh
    pending_ = true;
    return true;
  }
  return n->RequestTarget(this, target);
}

Vector3 NavMeshAgent::destination() const {
  return hasPath_ || pending_ ? destination_ : transform()->position();
}

Vector3 NavMeshAgent::velocity() const {
  Navigation* n = NavSystem();
  return n ? n->AgentVelocity(this) : Vector3{};
}

float NavMeshAgent::remainingDistance() const {
  return hasPath_ ? Vector3::Distance(transform()->position(), destination_) : 0.0f;
}

void NavMeshAgent::ResetPath() {
  hasPath_ = pending_ = false;
  Navigation* n = NavSystem();
  if (n && crowdIndex_ >= 0 && n->hasNavMesh()) n->Place(this, transform()->position());
}

bool NavMeshAgent::Warp(Vector3 position) {
  hasPath_ = pending_ = false;
  transform()->SetPosition(position);
  Navigation* n = NavSystem();
  if (!n || !n->hasNavMesh() || !isActiveAndEnabled()) return false;
  n->Place(this, position);
  return crowdIndex_ >= 0;
}

}  // namespace endzone
