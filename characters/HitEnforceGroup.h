// HitEnforceGroup: knocks its own character's ragdoll from a point. Every
// grabbing character carries one, and so does the ball carrier. The
// artificial and directional hits fire once: afterwards the group disables
// itself, so the carrier's break-free skips it. A "Bumper" entering one of
// its trigger volumes aims a ray hit (Enforce), which works regardless.
#pragma once

#include "platform/engine.h"

namespace endzone {

class BalanceBehaviour;
class Collider;
class MuscleHitReceiver;
class ParticleBurst;

class HitEnforceGroup : public Component {
 public:
  int layers = 0;  // a layer mask (bit n = layer n)
  float unpin = 10.0f;
  float force = 10000.0f;
  Ref<ParticleBurst> hitFX;
  Ref<Transform> hitPoint;
  Ref<Transform> ownSpine;
  Ref<Collider> trig;
  bool isHit = false;

  // Pushes ownSpine away from `_playerPos`, always with an upward part.
  void HitArtificial(Vector3 _playerPos);
  // Pushes `hitbone` away from `_hitPos` and up; `_pb` is not used.
  void HitWithDirection(Vector3 _hitPos, Transform* hitbone, BalanceBehaviour* _pb);
  // The body part the ray from `_hitPos` towards `_hitCenter` meets on `layers`.
  void Enforce(Vector3 _hitPos, Vector3 _hitCenter);

 protected:
  void OnTriggerEnter(Collider* other) override;

 private:
  Ref<MuscleHitReceiver> spineMuscle;
};

}  // namespace endzone
