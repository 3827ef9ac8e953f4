/*
 * Turns a ragdoll hand's touch of another character into a reaction, and may bind the two with a
 * joint. Collisions and trigger overlaps both end in Touch, which filters the contact, applies
 * hits or kills, then builds the joint and raises the rig's solver iterations. Update switches the
 * trigger sphere by the carrier's distance, while FixedUpdate watches the joint and the rig and
 * calls Release when either is lost. Hands of one rig share its iteration count, so Release
 * consults the others before it writes a value.
 */
#include "characters/HandCatch.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "characters/HitEnforceGroup.h"
#include "flow/GroupSetupController.h"
#include "platform/physics.h"
#include "platform/ragdoll.h"
#include "platform/registration.h"
#include "player/PlayerTrigger.h"
#include "player/Projectile.h"
#include "player/PuppetLocomotion.h"

namespace endzone {

namespace {

// Layer numbers, not masks: they are compared directly with layer() and grabLayer, whereas
// HitEnforceGroup::layers holds bits.
constexpr int kCarrierLayer = 9;
constexpr int kCharacterLayer = 10;

bool Contains(const std::vector<Ref<RagdollRig>>& list, const RagdollRig* rig) {
  for (const Ref<RagdollRig>& x : list)
    if (x.get() == rig) return true;
  return false;
}

// Climbs to the hierarchy root first, so the group may sit in another branch than the struck part.
// Callers must expect null.
HitEnforceGroup* GroupOfRoot(GameObject* go) {
  return go->transform()->root()->gameObject()->GetComponentInChildren<HitEnforceGroup>(true);
}

KillSettings LimpForGood() {
  KillSettings k;
  k.killDuration = 0.1f;
  k.deadMuscleWeight = 0.4f;
  k.deadMuscleDamper = 2.0f;
  k.maxFreezeSqrVelocity = 0.0f;
  k.freezePermanently = true;
  k.enableAngularLimitsOnKill = true;
  k.enableInternalCollisionsOnKill = true;
  return k;
}

}  // namespace

// Without a carrier at this moment playerMotion is not set here, and Touch skips the slow-down
// when it is null.
void HandCatch::Start() {
  if (PlayerTrigger* carrier = PlayerTrigger::instance.get()) playerMotion = carrier->motion;
  r = GetComponent<Rigidbody>();
  c = GetComponent<Collider>();
}

void HandCatch::Update() {
  ArmTrigger();
}

// Costs one flag test until this hand grabs. Release clears the flag, so it runs once per grab.
void HandCatch::FixedUpdate() {
  if (!raisingIterations()) return;
  const RagdollRig* own = pmaster.get();
  if (joint.get() && own && own->isAlive()) return;
  Release();
}

// A hand that catches the carrier can touch nobody else with its trigger, so
// the trigger is in the physics only near him (well past his reach and a
// dive's): following the hand every step and pairing with every body
// passing by was 2% of a running crowd's work. On and off at distances
// apart, so one at the edge does not come and go.
void HandCatch::ArmTrigger() {
  // At 7 m the sphere keeps its state: off for a hand approaching, on for one leaving. With no
  // carrier d stays infinite, which turns an active sphere off and never turns one on.
  constexpr float kArm = 6.0f, kDisarm = 8.0f;
  SphereCollider* sphere = handTrigger.get();
  if (!sphere || grabLayer != kCarrierLayer) return;
  GameObject* go = sphere->gameObject();
  if (go == gameObject()) return;  // on the hand itself: it is the hand's to switch
  float d = INFINITY;
  if (const PlayerTrigger* carrier = PlayerTrigger::instance.get()) {
    const Vector3 at = transform()->position();
    d = Vector3::Distance(at, carrier->transform()->position());
    if (const RagdollRig* rig = carrier->ownPupMaster.get())
      if (const Rigidbody* hips = rig->body(Bone::Hips))
        d = std::min(d, Vector3::Distance(at, hips->transform()->position()));
  }
  const bool armed = go->activeSelf();
  if (armed ? d > kDisarm : d < kArm) go->SetActive(!armed);
}

// The rig's count goes back to what it was before its first hand grabbed,
// times the multiplier once for each hand that still holds.
void HandCatch::Release() {
  RagdollRig* own = pmaster.get();
  int base = iterationsBefore_;
  // Cleared before the null check, so FixedUpdate stops calling even when the rig is gone.
  raising_ = false;
  if (!own) return;
  int holding = 0;
  std::vector<HandCatch*> hands;
  own->gameObject()->GetComponentsInChildren(hands, true);
  for (const HandCatch* h : hands) {
    // iterationsBefore_ outlives a release, so a hand that has let go still contributes the count
    // it found; 0 marks one that never grabbed.
    if (h == this || h->pmaster.get() != own || h->iterationsBefore_ == 0) continue;
    base = std::min(base, h->iterationsBefore_);
    if (h->raisingIterations() && h->joint.get() && own->isAlive()) ++holding;
  }
  // Starting from 4, the first hand stores 4 and sets 40, the second stores 40 and sets 400, cap
  // permitting. If the first lets go, base is 4 with one hand holding, giving 40. When the second
  // follows, the minimum is still 4, so the count returns to 4.
  int64_t n = base;
  for (int i = 0; i < holding; ++i) n = std::min<int64_t>(n * solverIterationMlp, RagdollRig::kMaxSolverIterations);
  own->SetSolverIterationCount(int(n));
}

void HandCatch::OnCollisionEnter(const Collision& collision) {
  Touch(collision.collider);
}

// The hand's trigger reaches a little past its skin, so a dive that only
// brushes the carrier still counts as a touch.
void HandCatch::OnTriggerEnter(Collider* other) {
  if (other && !other->isTrigger) Touch(other);
}

void HandCatch::Touch(Collider* other) {
  RagdollRig* own = pmaster.get();
  // A touch that fails a guard does not use the hand up: grabbed is set only once a joint exists,
  // so later touches are tried again.
  if (!other || !own || !own->isAlive() || grabbed || Time::time() < nextGrabTime) return;
  if (const PlayerTrigger* carrier = PlayerTrigger::instance.get(); carrier && carrier->lost()) return;
  GameObject* o = other->gameObject();
  Rigidbody* body = other->attachedRigidbody();
  MuscleHitReceiver* receiver = o->GetComponent<MuscleHitReceiver>();
  RagdollRig* touched = receiver ? receiver->rig.get() : nullptr;
  if (o->layer() != grabLayer || !body || !touched || touched == own) return;

  PlayerTrigger* carrier = PlayerTrigger::instance.get();
  RagdollRig* carrierRig = carrier ? carrier->ownPupMaster.get() : nullptr;
  const bool enemy = touched->gameObject()->CompareTag("Enemy");

  if (o->layer() == kCharacterLayer) {
    const auto& behaviours = touched->behaviours();
    auto* b0 = behaviours.empty() ? nullptr : dynamic_cast<BalanceBehaviour*>(behaviours[0]);
    // A rig already holding the carrier makes him break free when its hand touches another
    // character; the plain hit is then skipped.
    if (carrier && own != carrierRig && Contains(carrier->connectedPuppets, own)) {
      carrier->Explode(false, true);
    } else if (enemy && b0 && b0->state() != BalanceState::Unpinned) {
      if (HitEnforceGroup* g = GroupOfRoot(o)) {
        const Vector3 from = carrierRig ? carrierRig->transform()->position() : transform()->position();
        g->HitWithDirection(from, g->ownSpine.get(), b0);
      }
      if (Projectile* ball = Projectile::inst.get()) ball->AddBallPhysics();
    }
    // The carrier's own hands stop here for anyone not tagged Enemy; with enemies they go on to
    // the joint.
    if (!enemy && own == carrierRig) return;
    // Tested after the hit above, so a dead rig can still be struck but not held.
    if (!touched->isAlive()) return;
  }

  const bool carrierTouched = o->layer() == kCarrierLayer;
  if (carrierTouched || own->gameObject()->layer() == kCarrierLayer) {
    if (carrierTouched) {
      // Scales the current speed, so touches compound: 10 becomes 9, then 8.1.
      if (PuppetLocomotion* m = playerMotion.get()) m->moveSpeed *= 0.9f;
      touched->SwitchToActiveMode();
    }
  } else if (!enemy) {
    // Reached only when neither side is on the carrier's layer and the touched one is no enemy.
    // There is no return, so the joint can still follow; FixedUpdate lets the iterations down once
    // the own rig reads as dead.
    touched->Kill(LimpForGood());
    own->Kill(LimpForGood());
    if (HitEnforceGroup* g = GroupOfRoot(o)) {
      g->force = 1500.0f;
      g->HitArtificial(transform()->position());
    }
  }

  // The held character drops and may not get up, and pbeh now points to its balance behaviour. For
  // the carrier pbeh stays as assigned, and the grab ends below if it is null.
  if (!carrierTouched) {
    for (RigBehaviour* b : touched->behaviours())
      if (auto* balance = dynamic_cast<BalanceBehaviour*>(b)) {
        pbeh = balance;
        balance->SetState(BalanceState::Unpinned);
        balance->canGetUp = false;
      }
  }
  if (!pbeh) return;

  ConfigurableJoint* j = gameObject()->AddComponent<ConfigurableJoint>();
  j->connectedBody = body;
  j->anchor = {-0.35f, 0.0f, 0.0f};
  j->enablePreprocessing = true;
  j->SetBreakForce(kBreakForce);
  j->SetBreakTorque(kBreakForce);
  // With all six axes locked the hand cannot slide or turn against the part; only passing the
  // break force or torque frees it.
  for (ConfigurableJointMotion* m :
       {&j->xMotion, &j->yMotion, &j->zMotion, &j->angularXMotion, &j->angularYMotion, &j->angularZMotion})
    *m = ConfigurableJointMotion::Locked;
  joint = j;

  if (Rigidbody* rb = r.get()) rb->SetMass(rb->mass() * massMlp);
  // Each hand multiplies again; the rig caps the count, so no overflow.
  iterationsBefore_ = own->solverIterationCount;
  raising_ = true;
  own->SetSolverIterationCount(int(
      std::min<int64_t>(int64_t(own->solverIterationCount) * solverIterationMlp, RagdollRig::kMaxSolverIterations)));

  otherCollider = other;
  // The joint keeps the two colliders together, so contacts between them would work against it.
  if (Collider* mine = c.get()) Physics::IgnoreCollision(mine, other);
  grabbed = true;
  Debug::Log("HandCatch: '", own->gameObject()->name, "' grabbed '", o->name, "' of '", touched->gameObject()->name,
             "' at ", Time::time(), " s");

  if (!carrierTouched || !carrier) return;
  carrier->configurableJoints.emplace_back(j);
  carrier->hitEnforceGroups.emplace_back(hitGroup);
  const GroupSetupController* groups = GroupSetupController::inst.get();
  // With F, the roll of 0, 1 or 2 knocks him on 2, and only for a rig not yet in connectedPuppets.
  // The append must therefore stay after this test; a rig's second hand then finds it listed and
  // cannot knock him.
  bool knock = false;
  if (groups && groups->F)
    knock = Random::Range(0, 3) == 2 && !Contains(carrier->connectedPuppets, own);
  else
    knock = inevitableKill;
  if (knock)
    if (HitEnforceGroup* g = carrier->hitGroup.get()) g->HitArtificial(transform()->position());
  carrier->connectedPuppets.emplace_back(own);
}

}  // namespace endzone

using endzone::HandCatch;
// Only settings made in a scene are listed; the joint, the grabbed flag and the hand's own body
// and collider are filled in by Start and Touch.
ENDZONE_REGISTER(HandCatch, t) {
  t.Field("pmaster", &HandCatch::pmaster, "the rig this hand belongs to; a dead one grabs nothing");
  t.Field("pbeh", &HandCatch::pbeh,
          "the balance behaviour of the character held (the hand's own character's at first); a grab is made only with "
          "one");
  t.Field("handTrigger", &HandCatch::handTrigger,
          "the hand's trigger sphere, on a child of the hand: with grab layer 9 it is kept active only within 6 m of "
          "the carrier (inactive again past 8 m)");
  t.Field("hitGroup", &HandCatch::hitGroup,
          "this character's hit group, handed to the carrier on a grab of him (his break-free knocks it)");
  t.Field("grabLayer", &HandCatch::grabLayer,
          "layer number of the body parts this hand grabs (9 the carrier's body, 10 other characters'); -1 none");
  t.Field("nextGrabTime", &HandCatch::nextGrabTime, "game time in seconds before which this hand grabs nothing");
  t.Field("inevitableKill", &HandCatch::inevitableKill,
          "a grab of the carrier always knocks him over (without experiment F; with it, one in three)");
}
