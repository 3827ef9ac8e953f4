// The autopilot: a built-in player that plays through the same input path as
// a person. Each frame it looks at the level (the runner, the finish, boosts,
// moving obstacles, the popups), decides, and feeds the pointer: a finger on
// the joystick pushed the way it wants to go, or a click on a named button.
// Input fed now is seen at the next frame's start, as a real finger would be.
#pragma once

#include <string>
#include <vector>

#include "app/autopilot_defense.h"
#include "app/autopilot_kick.h"
#include "app/autopilot_pass.h"
#include "app/autopilot_planner.h"
#include "app/autopilot_skill.h"
#include "platform/engine.h"

namespace endzone {

class NavMeshPuppet;
class NavMeshPuppetAlly;
class NavMeshObstacle;
class PlayerTrigger;
class MovingHazard;
class VirtualJoystick;

class Autopilot final : public System {
 public:
  // Off until the run loop turns it on (--autopilot), playing as `skill`;
  // the run's seed draws his wobble.
  static void Enable(bool on, const Skill& skill = {}, uint64_t seed = 1);
  static bool enabled();
  static const Skill& skill();

  void AfterLateUpdate(float dt) override;
  void SceneLoaded(const Scene& scene) override;

 private:
  enum class Finger { Up, OnStick, Clicking };

  bool PlayKick();
  bool ClickVisibleButton();
  void Steer();
  // The finger on the stick, pushed along `direction` (zero: held still).
  void Push(VirtualJoystick* stick, Vector3 direction);
  Vector3 Unsteady(Vector3 direction);
  void GatherObstacles();
  void GatherWalls();
  void GatherChasers();
  float& DiveStart(NavMeshPuppet* c);
  void Release();
  // The pass (autopilot_pass): the field as the pass rules see it, and
  // whether the finger stays up for a throw this frame.
  PassView GatherPassView(PlayerTrigger* player, bool blocked);
  bool HoldForPass(PlayerTrigger* player, bool blocked);

  // Reused every frame: the autopilot allocates only while the level grows.
  std::vector<ObstacleTrack> obstacles_;
  std::vector<const MovingHazard*> hazards_;
  std::vector<NavMeshObstacle*> blockers_;
  std::vector<GameObject*> boosts_;
  std::vector<NavMeshPuppet*> chasers_;
  std::vector<Pursuer> pursuers_;
  // When each chaser was first seen in its dive (-1: on its feet).
  std::vector<std::pair<NavMeshPuppet*, float>> diveStarts_;
  std::vector<NavMeshPuppetAlly*> allies_;
  std::vector<Mate> mates_;
  std::vector<Vector3> chaserSpots_;
  // A decision stands until the next look (the skill's reaction time).
  Vector3 heldDirection_;
  float nextLookAt_ = 0.0f;
  Wobble wobble_;
  bool wobbleSeeded_ = false;
  float passLiftUntil_ = 0.0f;
  float passRetryAfter_ = 0.0f;  // a lift that threw nothing waits for a run
  Finger finger_ = Finger::Up;
  Vector2 stickOrigin_;
  float nextClickAt_ = 0.0f;
  KickAim kickAim_;
  DefensePilot defense_;
};

}  // namespace endzone
