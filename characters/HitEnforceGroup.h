// HitEnforceGroup: knocks its own character's ragdoll from a point. Every
// grabbing character carries one, and so does the ball carrier. It fires
// once: after a hit it disables itself, so the carrier's break-free skips it.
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
  // Knocks `hitbone` from `_hitPos` (the automatic kick's end); `_pb` is
  // taken and not used.
  void HitWithDirection(Vector3 _hitPos, Transform* hitbone, BalanceBehaviour* _pb);

 private:
  Ref<MuscleHitReceiver> spineMuscle;
};

}  // namespace endzone
