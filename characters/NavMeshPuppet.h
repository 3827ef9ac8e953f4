// NavMeshPuppet: a chaser. It stands with its rig kinematic until the carrier
// comes within 13 units, then its navigation agent runs the animated body at
// a point 1.5 units ahead of him while the rig follows physically; it shows
// its danger marker within 7 units and dives at 3 (a play that runs long
// wakes every chaser, wherever the carrier is: PlayClock). The grab itself
// is the hands' (HandCatch). Once the carrier's loss is called it stands
// where it is, or lies where it fell until a revive, so nothing churns the
// downed runner behind the popup.
#pragma once

#include "platform/engine.h"

namespace endzone {

class Animator;
class BalanceBehaviour;
class LookAtConstraint;
class NavMeshAgent;
class RagdollRig;

class NavMeshPuppet : public Component {
 public:
  static constexpr float kWakeDistance = 13.0f;
  static constexpr float kMarkerDistance = 7.0f;
  static constexpr float kJumpDistance = 3.0f;
  static constexpr float kLead = 1.5f;

  Ref<BalanceBehaviour> puppet;
  Ref<RagdollRig> pm;
  Ref<NavMeshAgent> agent;
  Ref<GameObject> target;
  Ref<Animator> animator;
  Ref<GameObject> indicator;
  Ref<LookAtConstraint> lookAtConst;
  bool activeFollow = false;

  void GotUp();
  void Unpin();
  // Chase the carrier from wherever he is, as if he had come within wake
  // distance (the play has gone on too long).
  void Pursue() { pursuing_ = true; }
  void ShowIndicator();
  void HideIndicator();

  bool triggeredNow() const { return triggered; }
  Vector3 destination() const { return lastPos; }

 protected:
  void Awake() override;
  void Start() override;
  void FixedUpdate() override;

 private:
  bool triggered = false;
  Vector3 lastPos;
  float updateTimer = 0.0f;
  float randomIdleAnimTriggerTime = 0.0f;
  float randomIndependentRunTime = 0.0f;
  bool heldDown_ = false;  // kept from getting up while the play is over
  bool pursuing_ = false;
};

}  // namespace endzone
