// Projectile: the level's one ball, a single object: its visual is the first
// child (with the Rotator that spins it only while it flies), and its own
// rigid body and capsule stay kinematic and a trigger until the ball is set
// free, so a freed ball falls as one piece. It rides in the carrier's hand;
// the kick flies it along MathParabola's arc. The instance created last wins.
#pragma once

#include "platform/engine.h"

namespace endzone {

class BalanceBehaviour;
class CapsuleCollider;
class HitEnforceGroup;
class NavMeshPuppetAlly;
class RagdollRig;
class Rigidbody;
class Rotator;

class Projectile : public Component {
 public:
  Vector3 targetPos;
  float parabolaPathTime = 0.0f;  // 0 whenever the ball is not flying
  float flightTime = 0.0f;
  static Ref<Projectile> inst;
  Ref<Rotator> rotatorBall;
  Ref<Transform> gates;
  Ref<Transform> enemyHitBone;
  Ref<HitEnforceGroup> hit;
  Ref<RagdollRig> pm;
  Ref<BalanceBehaviour> pupbeh;

  // The kick: pick the target, launch, one step per physics step, land.
  void SetUpGoal();
  void Kick();
  void KickIteration();
  // The view stops travelling and turns to the goal for the landing.
  void SwitchCamTarget();
  void KickArrived();
  // Out of any hand, a free body pushed away from the player by its offset.
  void AddBallPhysics();

  Rigidbody* body() const { return rgbd.get(); }
  CapsuleCollider* capsule() const { return coll.get(); }
  float flightDistance() const { return distance; }

 protected:
  void Awake() override;

 private:
  Vector3 startPos;
  float distance = 0.0f;
  Ref<NavMeshPuppetAlly> nextPlayer;  // the pass in flight's receiver
  Quaternion initRot;
  Ref<Rigidbody> rgbd;
  Ref<CapsuleCollider> coll;
};

}  // namespace endzone
