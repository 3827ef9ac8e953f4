// NavMeshPuppetAlly: a team-mate. It sits on the animated body that its
// navigation agent moves (so its object is where the team-mate is, and its
// object's parent is the whole character). In the following behaviour it
// waits, waves to the carrier, offers itself as the next receiver between 3
// and 15 units and joins him as a blocker at 3; in the independent one it
// runs straight ahead or to its preset point and offers itself there. All of
// it happens in the physics step.
#pragma once

#include "platform/engine.h"

namespace endzone {

class Animator;
class BalanceBehaviour;
class Collider;
class NavMeshAgent;
class RagdollRig;

enum class SkinColor { white = 0, black = 1, yellow = 2 };

class NavMeshPuppetAlly : public Component {
 public:
  static constexpr float kOfferDistance = 15.0f;
  static constexpr float kJoinDistance = 3.0f;
  static constexpr float kTackleDistance = 3.0f;
  static constexpr float kTackleAngle = 20.0f;
  static constexpr float kBlockLead = 6.0f;
  // Seconds before the ball arrives that the receiver's hands go up: the
  // "Catch" clip has them up a quarter of a second in.
  static constexpr float kCatchLead = 0.3f;
  static constexpr float kOverlayFade = 0.2f;  // seconds for the overlay layer's weight to come up or go down

  Ref<BalanceBehaviour> puppet;
  Ref<RagdollRig> pm;
  Ref<NavMeshAgent> agent;
  Ref<GameObject> target;
  Ref<Animator> animator;
  Ref<GameObject> indicator;
  Ref<Collider> triggerRadius;
  Vector3 lastPos;
  SkinColor skinColor = SkinColor::white;
  float randomIdleAnimTriggerTime = 0.0f;
  float randomIndependentRunTime = 0.0f;

  void GotUp();
  void Unpin();
  void ShowIndicator();
  void HideIndicator();

  bool triggeredNow() const { return triggered; }
  bool joined() const { return activeFollow; }

 protected:
  void Start() override;
  void FixedUpdate() override;
  void OnTriggerEnter(Collider* other) override;

 private:
  void IndependentStep();
  void FollowingStep();
  void TurnTowards(Vector3 point, float maxDegrees);
  void Wave();
  void TryTackle(float d, float maxDegrees);
  void SetForward();
  void AgentWhenBalanced();
  void ReachForTheBall();

  bool triggered = false;
  bool activeFollow = false;
  float updateTimer = 0.0f;
  bool catching_ = false;     // "Catch" fired for the ball now flying to this one
  bool overlayDown_ = false;  // joined: the overlay layer's weight is on its way to 0
};

}  // namespace endzone
