/*
 * Pushes a character's ragdoll by passing an unpin amount and a force to a muscle's hit receiver.
 * HitArtificial and HitWithDirection are called from outside and then disable the component, while
 * a bumper's entry goes through Enforce, which leaves it enabled and isHit untouched. They differ
 * in how the direction is built and where the force lands.
 */
#include "characters/HitEnforceGroup.h"

#include "platform/physics.h"
#include "platform/ragdoll.h"
#include "platform/registration.h"
#include "platform/rendering.h"

namespace endzone {

// Replacing y after the first normalisation means the push never points down: a level (1, 0, 0)
// becomes (0.71, 0.71, 0), so a force of 1500 gives about 1061 each way.
void HitEnforceGroup::HitArtificial(Vector3 _playerPos) {
  Transform* spine = ownSpine.get();
  MuscleHitReceiver* receiver = spine ? spine->GetComponent<MuscleHitReceiver>() : nullptr;
  Vector3 dir = (transform()->position() - _playerPos).normalized();
  dir.y = 1.0f;
  dir = dir.normalized();
  if (receiver) {
    receiver->Hit(unpin, dir * force, spine->position());
    isHit = true;
  }
  // Runs even without a receiver, so disabled means used up, while isHit means something was
  // struck.
  SetEnabled(false);
}

void HitEnforceGroup::HitWithDirection(Vector3 _hitPos, Transform* hitbone, BalanceBehaviour* /*_pb*/) {
  MuscleHitReceiver* receiver = hitbone ? hitbone->GetComponent<MuscleHitReceiver>() : nullptr;
  // Up is added before normalising, so distance flattens the push: 45 degrees from 1 m away on the
  // level, about 6 from 10 m.
  const Vector3 dir = (transform()->position() - _hitPos + Vector3::up()).normalized();
  if (receiver) {
    receiver->Hit(unpin, dir * force, _hitPos);
    isHit = true;
  }
  SetEnabled(false);
}

void HitEnforceGroup::OnTriggerEnter(Collider* other) {
  if (!other || !other->gameObject()->CompareTag("Bumper")) return;
  Debug::Log("Triggered with player weapon");
  Transform* centre = hitPoint.get();
  if (!centre) return;
  Enforce(other->transform()->position(), centre->position() + Vector3::up());
}

// Only the first body within 100 m on the mask counts, and the force is applied at the aim point,
// not where the ray landed.
void HitEnforceGroup::Enforce(Vector3 _hitPos, Vector3 _hitCenter) {
  const Vector3 dir = (_hitCenter - _hitPos).normalized();
  RaycastHit hit;
  if (!Physics::Raycast(_hitPos, dir, hit, 100.0f, layers)) return;
  Rigidbody* body = hit.collider ? hit.collider->attachedRigidbody() : nullptr;
  MuscleHitReceiver* receiver = body ? body->GetComponent<MuscleHitReceiver>() : nullptr;
  if (!receiver) return;
  Debug::Log(receiver->gameObject()->name, " hit");
  Debug::Log("Unpin");
  receiver->Hit(unpin, dir * force, _hitCenter);
}

}  // namespace endzone

using endzone::HitEnforceGroup;
ENDZONE_REGISTER(HitEnforceGroup, t) {
  t.Field("layers", &HitEnforceGroup::layers,
          "layer mask of the body parts a ray hit can strike (bit n = layer n; 1024 is layer 10)");
  t.Field("unpin", &HitEnforceGroup::unpin,
          "pin weight taken from the struck part (pins run 0-1), less per bone away from it");
  t.Field("force", &HitEnforceGroup::force, "push on the struck part in newtons, for one physics step");
  t.Field("hitFX", &HitEnforceGroup::hitFX, "a burst for the hit; kept for scene files, unused by the logic");
  t.Field("hitPoint", &HitEnforceGroup::hitPoint, "the point a bumper's ray hit aims at (plus 1 m up)");
  t.Field("ownSpine", &HitEnforceGroup::ownSpine, "the own body part the artificial hit pushes");
  t.Field("trig", &HitEnforceGroup::trig, "the group's trigger volume; kept for scene files, unused by the logic");
  t.Field("isHit", &HitEnforceGroup::isHit, "set once a one-off hit has struck; the shield skips a group already hit");
}
