/*
 * Computes a push direction and hands it, scaled by force, to a body part's MuscleHitReceiver.
 * HitArtificial and HitWithDirection take the part from a given bone and switch the component off
 * whether or not a receiver was found; isHit tells the two cases apart. A bumper goes through
 * Enforce, which finds the part by ray and changes neither flag.
 */
#include "characters/HitEnforceGroup.h"

#include "platform/physics.h"
#include "platform/ragdoll.h"
#include "platform/registration.h"
#include "platform/rendering.h"

namespace endzone {

void HitEnforceGroup::HitArtificial(Vector3 _playerPos) {
  Transform* spine = ownSpine.get();
  MuscleHitReceiver* receiver = spine ? spine->GetComponent<MuscleHitReceiver>() : nullptr;
  Vector3 dir = (transform()->position() - _playerPos).normalized();
  // Raising y after normalizing makes the push at least 45 degrees steep: a level (1, 0, 0)
  // becomes (0.71, 0.71, 0), and a hit from straight above still lifts.
  dir.y = 1.0f;
  dir = dir.normalized();
  if (receiver) {
    receiver->Hit(unpin, dir * force, spine->position());
    isHit = true;
  }
  SetEnabled(false);
}

void HitEnforceGroup::HitWithDirection(Vector3 _hitPos, Transform* hitbone, BalanceBehaviour* /*_pb*/) {
  MuscleHitReceiver* receiver = hitbone ? hitbone->GetComponent<MuscleHitReceiver>() : nullptr;
  // Here the added lift weakens with distance: about 45 degrees from one unit away on the level,
  // 18 from three.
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

void HitEnforceGroup::Enforce(Vector3 _hitPos, Vector3 _hitCenter) {
  const Vector3 dir = (_hitCenter - _hitPos).normalized();
  RaycastHit hit;
  if (!Physics::Raycast(_hitPos, dir, hit, 100.0f, layers)) return;
  // Looks on the body, not the collider, since a part's collider may sit on a child object.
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
  t.Field("layers", &HitEnforceGroup::layers);
  t.Field("unpin", &HitEnforceGroup::unpin);
  t.Field("force", &HitEnforceGroup::force);
  t.Field("hitFX", &HitEnforceGroup::hitFX);
  t.Field("hitPoint", &HitEnforceGroup::hitPoint);
  t.Field("ownSpine", &HitEnforceGroup::ownSpine);
  t.Field("trig", &HitEnforceGroup::trig);
  t.Field("isHit", &HitEnforceGroup::isHit);
}
