// Projectile: the level's one ball. It rides in the carrier's hand; its
// Rotator spins it only while it flies. The instance created last wins.
#pragma once

#include "platform/engine.h"

namespace endzone {

class BalanceBehaviour;
class CapsuleCollider;
class HitEnforceGroup;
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

  // The ball drops out of the hand as a free body, pushed away from the
  // carrier by its offset from him.
  void AddBallPhysics();

  Rigidbody* body() const { return rgbd.get(); }
  CapsuleCollider* capsule() const { return coll.get(); }

 protected:
  void Awake() override;

 private:
  Ref<Rigidbody> rgbd;
  Ref<CapsuleCollider> coll;
};

}  // namespace endzone
