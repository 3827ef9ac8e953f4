// Navigation: the walkable mesh of a scene and the agents that move over it.
//
// Owns: one Recast navigation mesh per loaded scene (built when the scene has
// loaded, from its NavMeshSurface boxes, with NavMeshObstacle boxes carved
// out) and one Detour crowd that steps every enabled NavMeshAgent and keeps
// them from overlapping. A later adapter can feed static colliders through
// NavMeshBuildInput instead of the boxes.
//
// Units: world units and seconds. Agents stand on the mesh surface: the
// object's position is its feet.
//
// Called by: the game's components (destinations, speed, sampling); the
// Navigation system takes the scene's boxes in SceneLoaded and builds from
// them at their first use (an agent to move, a sample), or on Build(); a
// level with the same boxes as the mesh already built keeps that mesh. It
// moves agents once per frame after Update and the scheduled calls
// (SystemOrder::Navigation, before animation). Agents turn to face where
// they walk (updateRotation).
//
// Destinations off the mesh are snapped to the nearest mesh point within
// kDestinationSnap units; farther than that, SetDestination refuses (returns
// false, the current path is kept). A carving NavMeshObstacle is cut out once,
// at build time. One that does not carve is a moving obstacle: each frame,
// before the crowd steps, its footprint where it is now goes to the crowd as
// a row of circles moving with it (agents the crowd never moves), and the
// agents' avoidance steers round them. That is cheap (no mesh rebuilds, no
// allocation) but no wall: an agent pushed hard enough can still touch one.
//
// Never: allocate per frame, block, or touch physics bodies.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "platform/engine.h"

namespace endzone {

inline constexpr float kDestinationSnap = 5.0f;

// One box of build input, in world space.
struct NavMeshBox {
  Vector3 center;
  Quaternion rotation;
  Vector3 size{1, 1, 1};
  bool walkable = true;  // false: an obstacle carved out of the mesh
  // Exactly the same box (math.h's == on vectors is near enough, not same).
  bool operator==(const NavMeshBox& o) const {
    auto same = [](Vector3 a, Vector3 b) { return a.x == b.x && a.y == b.y && a.z == b.z; };
    return same(center, o.center) && rotation.x == o.rotation.x && rotation.y == o.rotation.y &&
           rotation.z == o.rotation.z && rotation.w == o.rotation.w && same(size, o.size) && walkable == o.walkable;
  }
};

struct NavMeshBuildInput {
  std::vector<NavMeshBox> boxes;
  std::vector<std::string> sources;  // the object each box came from, for messages; may be shorter
};

// How finely the mesh is made and which agents it is made for.
struct NavMeshBuildSettings {
  float cellSize = 0.2f;
  float cellHeight = 0.05f;  // the mesh floats up to this much above the ground
  float agentRadius = 0.4f;  // walls and obstacles are kept this far away
  float agentHeight = 1.8f;
  float agentMaxClimb = 0.4f;
  float agentMaxSlope = 45.0f;
  bool operator==(const NavMeshBuildSettings&) const = default;
};

struct NavMeshHit {
  Vector3 position;
  float distance = 0.0f;
  bool hit = false;
};

namespace NavMesh {
inline constexpr int AllAreas = -1;
// The nearest mesh point within `maxDistance` of `point`. The mesh has one
// walkable area, so `areaMask` only needs to include it (AllAreas does).
bool SamplePosition(Vector3 point, NavMeshHit& hit, float maxDistance, int areaMask);
}  // namespace NavMesh

// A walkable box: its top face is ground. Local to its object's transform.
class NavMeshSurface final : public Component {
 public:
  Vector3 center;
  Vector3 size{10, 0.2f, 10};
};

// A box agents keep clear of, local to its object's transform. With carve it
// is cut out of the mesh (with the agents' radius around it) when the mesh is
// built. Without, it moves with its object and agents steer round it, except
// while its underside is above their heads (a pendulum's weight high in its
// swing).
class NavMeshObstacle final : public Component {
 public:
  static constexpr int kMaxCircles = 12;

  Vector3 center;
  Vector3 size{1, 1, 1};
  bool carve = true;

 protected:
  void OnEnable() override;
  void OnDisable() override;

 private:
  friend class Navigation;
  std::array<int, kMaxCircles> circles_{};  // crowd slots; the first circleSlots_ are taken
  int circleSlots_ = 0;
  bool moved_ = false;   // lastCenter_ and lastRotation_ hold last frame's pose
  bool tooBig_ = false;  // said once: too big or too far to steer round
  Vector3 lastCenter_;
  Quaternion lastRotation_;
};

class NavMeshAgent final : public Component {
 public:
  float speed = 3.5f;         // top speed, units per second
  float angularSpeed = 360;   // degrees per second when turning to walk
  float acceleration = 8.0f;  // units per second squared
  float stoppingDistance = 0.0f;
  float radius = 0.4f;
  float height = 1.8f;
  bool updateRotation = true;

  // See the header note for destinations off the mesh.
  bool SetDestination(Vector3 target);
  // The accepted destination (on the mesh); the object's position without one.
  Vector3 destination() const;
  Vector3 velocity() const;
  // True from an accepted destination until the agent arrives (within
  // stoppingDistance, or exactly on the point when that is 0), ResetPath,
  // Warp or disabling.
  bool hasPath() const { return hasPath_; }
  float remainingDistance() const;  // straight-line distance left
  bool isOnNavMesh() const { return crowdIndex_ >= 0; }
  void ResetPath();
  // Puts the agent at the nearest mesh point to `position`; drops the path.
  bool Warp(Vector3 position);

 protected:
  void OnEnable() override;
  void OnDisable() override;

 private:
  friend class Navigation;
  int crowdIndex_ = -1;
  bool hasPath_ = false;
  bool pending_ = false;  // a destination waiting for the agent to join the mesh
  Vector3 destination_;
  Vector3 lastWritten_;
  float paramsSpeed_ = -1, paramsAccel_ = -1;
};

class Navigation final : public System {
 public:
  Navigation();
  ~Navigation() override;

  void SceneLoaded(const Scene& scene) override;
  void AfterUpdate(float dt) override;

  // Builds from the live NavMeshSurface and NavMeshObstacle components now.
  bool BuildFromScene();
  // Replaces the mesh; agents rejoin on the next step. False (and a log
  // line) when the input holds nothing walkable.
  bool Build(const NavMeshBuildInput& input, const NavMeshBuildSettings& settings = {});
  static void CollectSceneInput(NavMeshBuildInput& out);
  // These two are uses: a mesh the scene is owed is built first.
  bool hasNavMesh();
  int polygonCount();
  // Meshes Recast has made so far (a kept one is not counted again).
  int buildCount() const { return builds_; }

  bool SamplePosition(Vector3 point, NavMeshHit& hit, float maxDistance);
  void Add(NavMeshAgent* a);
  void Remove(NavMeshAgent* a);
  void Add(NavMeshObstacle* o);
  void Remove(NavMeshObstacle* o);
  bool RequestTarget(NavMeshAgent* a, Vector3 target);
  void Place(NavMeshAgent* a, Vector3 position);
  Vector3 AgentVelocity(const NavMeshAgent* a) const;

 private:
  struct Mesh;
  // The mesh, built first from the boxes the scene is owed.
  Mesh* Ensure();
  void MoveObstacle(NavMeshObstacle* o, float dt);
  bool MoveTarget(NavMeshAgent* a, Vector3 target);
  void DropCircles(NavMeshObstacle* o);

  std::unique_ptr<Mesh> mesh_;
  NavMeshBuildInput owed_, built_;  // built_: what mesh_ was made from
  bool owing_ = false;
  int builds_ = 0;
  std::vector<NavMeshAgent*> agents_;
  std::vector<NavMeshObstacle*> movers_;
  int crowdCapacity_ = 0;  // what the scene's agents and moving obstacles' circles need
  bool warnedFull_ = false;
};

}  // namespace endzone
