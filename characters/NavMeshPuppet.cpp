/*
 * Drives a chaser that sleeps as a kinematic rig, wakes when its target comes near, runs ahead of
 * it by navigation and dives. FixedUpdate makes these decisions in order: play over, target,
 * waking, steering, marker, dive. The triggered flag stops steering from the dive until GotUp
 * clears it, and the agent runs only while the balance behaviour is in its Puppet state. Unpin and
 * HideIndicator arrive later through Invoke.
 */
#include "characters/NavMeshPuppet.h"

#include "flow/GroupSetupController.h"
#include "platform/animation.h"
#include "platform/navigation.h"
#include "platform/ragdoll.h"
#include "platform/registration.h"
#include "platform/rendering.h"
#include "player/PlayerTrigger.h"

namespace endzone {

void NavMeshPuppet::Awake() {
  lastPos = transform()->position();
  if (RagdollRig* rig = pm.get()) rig->SwitchToKinematicMode();
  // Drawn once per chaser, so a crowd does not fidget in unison; FixedUpdate reuses the same
  // interval each time.
  randomIdleAnimTriggerTime = Random::Range(5.0f, 10.0f);
}

void NavMeshPuppet::Start() {
  LookAtConstraint* look = lookAtConst.get();
  Camera* cam = Camera::main();
  if (!look || !cam) return;
  look->SetSource(0, ConstraintSource{cam->transform(), 1.0f});
  look->Activate();
}

void NavMeshPuppet::FixedUpdate() {
  NavMeshAgent* nav = agent.get();
  BalanceBehaviour* balance = puppet.get();
  // Once the carrier's loss is called the play is over: stand where you are,
  // or stay down where you fell, often on him, until he is revived.
  const PlayerTrigger* carrier = PlayerTrigger::instance.get();
  const bool playOver = carrier && carrier->lost();
  // Only a chaser that could still get up is held, and heldDown_ remembers that. On a revival, one
  // kept down for another reason, such as a HandCatch grab, is not released by mistake.
  if (balance && playOver && !heldDown_ && balance->canGetUp && balance->state() != BalanceState::Puppet) {
    balance->canGetUp = false;
    heldDown_ = true;
  } else if (balance && !playOver && heldDown_) {
    balance->canGetUp = true;
    heldDown_ = false;
  }
  // Decided anew every step, so a fallen chaser loses its agent and the check further down ends
  // the step before any steering or dive.
  if (nav) nav->SetEnabled(!playOver && balance && balance->state() == BalanceState::Puppet);
  if (playOver) {
    // The run animation would otherwise keep its last speed while the body stands still.
    if (Animator* anim = animator.get()) anim->SetFloat("Forward", 0.0f);
    return;
  }

  GameObject* tgt = target.get();
  // The carrier is adopted for the next step; this one ends without a chase.
  if (!tgt) {
    if (PlayerTrigger* carrier = PlayerTrigger::instance.get()) target = carrier->gameObject();
    return;
  }
  // The agent carries the animated body: that is where the chaser is.
  const Vector3 self = nav ? nav->transform()->position() : transform()->position();
  const float d = Vector3::Distance(tgt->transform()->position(), self);
  Animator* anim = animator.get();

  // Waking is one-way: once activeFollow is set, a target that gets farther away is still chased.
  // Layer 1 carries the idle variation and is silenced before the rig goes active.
  if (d <= kWakeDistance || pursuing_) {
    if (!activeFollow) {
      if (anim) anim->SetLayerWeight(1, 0.0f);
      if (RagdollRig* rig = pm.get()) rig->SwitchToActiveMode();
      activeFollow = true;
    }
  } else if (!activeFollow) {
    const GroupSetupController* groups = GroupSetupController::inst.get();
    // Without experiment B the sleeper plays no idle variation. Each path through this branch
    // returns, so a sleeping chaser never gets a destination.
    if (!groups || !groups->B) return;
    updateTimer += Time::fixedDeltaTime();
    if (updateTimer < randomIdleAnimTriggerTime) return;
    if (anim) {
      anim->SetTrigger("IdleAlternative");
      anim->SetLayerWeight(1, 1.0f);
    }
    updateTimer = 0.0f;
    return;
  }

  if (!nav || !nav->enabled()) return;
  if (!triggered) {
    Transform* t = tgt->transform();
    // Aims in front of the target to cut it off: one at z = 10 facing along +z is met at 11.5 with
    // the 1.5 m lead.
    lastPos = t->position() + t->forward() * kLead;
    // A quarter of the agent's speed, so 4 m/s gives a Forward of 1.
    if (anim) anim->SetFloat("Forward", nav->velocity().magnitude() * 0.25f);
    nav->SetDestination(lastPos);
  }
  if (d <= kMarkerDistance && !triggered) ShowIndicator();
  if (d <= kJumpDistance && !triggered) {
    if (anim) anim->SetTrigger("Jump");
    // Set at once, so the next step cannot start a second dive or redirect the agent in mid-air.
    triggered = true;
    // Invoke names its method by string, as the Op entries below do, so a rename has to cover
    // both.
    Invoke("Unpin", 0.3f);
  }
}

// Clearing triggered is what allows steering and another dive; without this call the chaser would
// stay idle after its first.
void NavMeshPuppet::GotUp() {
  if (NavMeshAgent* nav = agent.get()) nav->SetEnabled(true);
  triggered = false;
}

void NavMeshPuppet::Unpin() {
  if (RagdollRig* rig = pm.get()) rig->SetPinWeight(0.4f);
}

void NavMeshPuppet::ShowIndicator() {
  const GroupSetupController* groups = GroupSetupController::inst.get();
  // With no controller present the marker is still shown; only the independentAI switch suppresses
  // it.
  if (groups && groups->independentAI) return;
  if (GameObject* marker = indicator.get()) marker->SetActive(true);
  Invoke("HideIndicator", 1.0f);
}

void NavMeshPuppet::HideIndicator() {
  if (GameObject* marker = indicator.get()) marker->SetActive(false);
}

}  // namespace endzone

using endzone::NavMeshPuppet;
ENDZONE_REGISTER(NavMeshPuppet, t) {
  t.Field("puppet", &NavMeshPuppet::puppet, "the chaser's balance behaviour: it runs only while balanced");
  t.Field("pm", &NavMeshPuppet::pm,
          "the chaser's rig: kinematic until the carrier comes within 13 m (or `Pursue`), then active");
  t.Field("agent", &NavMeshPuppet::agent, "the navigation agent that moves the animated body");
  t.Field("target", &NavMeshPuppet::target, "what it chases, aiming 1.5 m ahead of it; the carrier when unset");
  t.Field("animator", &NavMeshPuppet::animator, "the animated body's animator (Forward, Jump, IdleAlternative)");
  t.Field("indicator", &NavMeshPuppet::indicator, "the danger marker, shown for 1 s once the carrier is within 7 m");
  t.Field("lookAtConst", &NavMeshPuppet::lookAtConst,
          "the head's look-at constraint, aimed at the main camera at start");
  t.Field("activeFollow", &NavMeshPuppet::activeFollow,
          "woken and chasing: set when the carrier first comes within 13 m, or by an instant follow");
  t.Op("GotUp", &NavMeshPuppet::GotUp, "runs again after getting up (bound to the balance behaviour's onGetUp)");
  t.Op("Unpin", &NavMeshPuppet::Unpin, "lowers the rig's pin weight to 0.4 (0.3 s into the dive)");
  t.Op("Pursue", &NavMeshPuppet::Pursue,
       "chases the carrier from wherever he is, as if within 13 m (a play gone on too long)");
  t.Op("ShowIndicator", &NavMeshPuppet::ShowIndicator, "shows the danger marker for 1 s (not with independent AI)");
  t.Op("HideIndicator", &NavMeshPuppet::HideIndicator, "hides the danger marker");
}
