// NavMeshPuppetNeutral: an opponent of the defence level, the one who
// carries the play. It holds still for its first 2 s, then runs to its
// `destinationPoint` (the end zone the player defends) or, without one,
// wanders. Close to the player's character while its marker shows, it turns
// the camera to the boost view (7 units) and draws his dive (4.5 units, once).
// Reaching its point with its rig not yet physically active is a touchdown:
// the level is lost. `GetHit` (wired to the rig losing its balance) scores
// 1250 and wins.
#pragma once

#include "platform/engine.h"

namespace endzone {

class Animator;
class BalanceBehaviour;
class LookAtConstraint;
class NavMeshAgent;
class RagdollRig;

class NavMeshPuppetNeutral : public Component {
 public:
  static constexpr float kStartDelay = 2.0f;
  static constexpr float kBoostViewDistance = 7.0f;
  static constexpr float kDiveDistance = 4.5f;
  static constexpr float kTouchdownDistance = 1.0f;
  static constexpr float kWanderRadius = 10.0f;
  static constexpr int kHitScore = 1250;

  Ref<BalanceBehaviour> puppet;
  Ref<RagdollRig> pm;
  Ref<NavMeshAgent> agent;
  Ref<Animator> animator;
  Ref<LookAtConstraint> lookAtConst;
  Ref<GameObject> canvasIndicator;
  Ref<GameObject> destinationPoint;

  Vector3 RandomPosition(Vector3 origin, float radius);
  void GotUp();
  void Unpin();
  void GetHit();

  // Where the opponent is: the animated body its agent moves.
  Vector3 position() const;
  float heldFor() const { return timeout; }

 protected:
  void Awake() override;
  void Start() override;
  void FixedUpdate() override;

 private:
  float timeout = 0.0f;
};

}  // namespace endzone
