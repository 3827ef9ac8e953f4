/*
 * Switches a shield's solid collider, animation and trail together through EnableShield and
 * DisableShield. Awake finds the collider and turns it off, then Start exempts the carrier's bones
 * from colliding with it. After that the two contact callbacks look up the HitEnforceGroup of
 * whatever touched the shield and call HitArtificial on it with the shield's own position.
 */
#include "player/Shield.h"

#include <vector>

#include "characters/HitEnforceGroup.h"
#include "flow/IOSNative.h"
#include "flow/SceneContract.h"
#include "platform/animation.h"
#include "platform/physics.h"
#include "platform/ragdoll.h"
#include "platform/registration.h"
#include "platform/rendering.h"
#include "player/PlayerTrigger.h"

namespace endzone {

void Shield::Awake() {
  std::vector<Collider*> colliders;
  gameObject()->GetComponents(colliders);
  // The first non-trigger collider becomes the bubble; triggers on the same object are left as
  // they are. If none is solid, bubble_ stays empty and the later steps skip it.
  for (Collider* c : colliders)
    if (!c->isTrigger) {
      bubble_ = c;
      break;
    }
  // Our animation states scale the bubble but cannot switch colliders, so
  // the solid part follows the shield's state from here.
  SetBubbleSolid(false);
}

void Shield::Start() {
  // The bubble must not shove the carrier's own ragdoll.
  Collider* mine = bubble_.get();
  // The carrier and his rig must be set by now, because the collider pairs are exempted only here.
  PlayerTrigger* carrier = PlayerTrigger::instance.get();
  RagdollRig* rig = carrier ? carrier->ownPupMaster.get() : nullptr;
  if (!mine || !rig) return;
  for (int b = 0; b < kBoneCount; ++b)
    if (Rigidbody* body = rig->body(Bone(b)))
      if (Collider* c = body->GetComponent<Collider>()) Physics::IgnoreCollision(mine, c);
}

void Shield::SetBubbleSolid(bool on) {
  if (Collider* c = bubble_.get()) c->SetEnabled(on);
}

void Shield::EnableShield() {
  if (Animator* a = anim.get()) a->Play("ShieldTurnOn");
  on_ = true;
  SetBubbleSolid(true);
  if (PlayerTrigger* player = PlayerTrigger::instance) player->Explode(false, true);
  if (Trail* t = trail.get()) t->emitting = true;
}

void Shield::DisableShield() {
  if (Animator* a = anim.get()) a->Play("ShieldTurnOff");
  on_ = false;
  SetBubbleSolid(false);
  if (Trail* t = trail.get()) t->emitting = false;
}

void Shield::OnCollisionEnter(const Collision& collision) {
  GameObject* other = collision.gameObject;
  if (!other) return;
  if (other->layer() == kCharacterLayer) IOSNative::StartHapticFeedback(HapticFeedbackTypes::LIGHT);
  Transform* root = other->transform()->root();
  // The carrier's own parts (and his own hit group) are not an enemy.
  if (root == transform()->root()) return;
  HitEnforceGroup* group = root->gameObject()->GetComponentInChildren<HitEnforceGroup>(true);
  // Several parts of one enemy can touch the bubble in turn; isHit lets only the first knock
  // through.
  if (!group || group->isHit) return;
  Debug::Log("Shield: knocked '", group->gameObject()->name, "' away");
  group->HitArtificial(transform()->position());
}

void Shield::OnTriggerEnter(Collider* other) {
  if (!other || !other->CompareTag("Enemy")) return;
  // Looks on the touched object alone, not through its whole hierarchy as the collision path does.
  if (HitEnforceGroup* group = other->GetComponent<HitEnforceGroup>()) group->HitArtificial(transform()->position());
}

}  // namespace endzone

using endzone::Shield;
ENDZONE_REGISTER(Shield, t) {
  t.Field("anim", &Shield::anim, "the bubble's animator (ShieldTurnOn, ShieldTurnOff)");
  t.Field("trail", &Shield::trail, "the trail that emits while the shield is on");
  t.Op("EnableShield", &Shield::EnableShield);
  t.Op("DisableShield", &Shield::DisableShield);
}
