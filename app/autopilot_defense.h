// The autopilot on the defence level: run at the nearest opponent who still
// threatens the end zone, to where he will be, so he draws the dive head on.
// `PlanDefense` is pure; `DefensePilot` reads the level for it.
#pragma once

#include <span>
#include <vector>

#include "platform/math.h"

namespace endzone {

class NavMeshPuppetNeutral;

// An opponent as the defender sees him.
struct Runner {
  Vector3 position;
  Vector3 velocity;
  bool threatens = false;  // runs for the end zone and can still draw the dive
};

struct DefenseAim {
  int target = -1;  // index into the runners; -1: nobody to stop
  Vector3 goal;     // where to run to meet him
};

// The nearest threatening runner and the point where a defender at
// `defender` running at `speed` meets him (or, when he cannot be caught,
// where he is heading a second and a half from now).
DefenseAim PlanDefense(Vector3 defender, float speed, std::span<const Runner> runners);

class DefensePilot {
 public:
  // False when the level has no opponents: not a defence level.
  bool Active();
  // The way to push, on the ground; zero to stand.
  Vector3 Direction(Vector3 at, float speed);
  void Reset();

 private:
  std::vector<NavMeshPuppetNeutral*> opponents_;
  std::vector<Runner> runners_;
  // The one he ran at, and the one whose marker went with the dive: the
  // dive is steered on into him, not to the next threat.
  const NavMeshPuppetNeutral* target_ = nullptr;
  const NavMeshPuppetNeutral* divedOn_ = nullptr;
};

}  // namespace endzone
