/*
 * Moves a team-mate once per physics step, by one of two routines picked from the group
 * controller's independentAI flag, and then handles the catch whichever routine ran. Start
 * prepares the same choice: a preset point to run to, or the carrier as target. Both routines feed
 * the navigation agent a destination until TryTackle sets triggered; from then on lastPos is
 * frozen until GotUp clears it. The weight of animation layer 1 is shared by the wave, the idle
 * variation, the catch and the fade after joining, so a change to one has to respect the others.
 */
#include "characters/NavMeshPuppetAlly.h"

#include "flow/GroupSetupController.h"
#include "flow/SceneContract.h"
#include "platform/animation.h"
#include "platform/navigation.h"
#include "platform/physics.h"
#include "platform/ragdoll.h"
#include "platform/registration.h"
#include "player/PlayerTrigger.h"
#include "player/Projectile.h"

namespace endzone {

namespace {

// Compares the squared length, so vectors shorter than about 0.00001 units count as zero.
bool IsZero(Vector3 v) {
  return v.sqrMagnitude() < 1e-10f;
}

// Takes a pointer to member, so one helper reads whichever flag is named. Without a group
// controller the answer is false, which selects the following behaviour.
bool Flag(bool GroupSetupController::*flag) {
  const GroupSetupController* groups = GroupSetupController::inst.get();
  return groups && groups->*flag;
}

}  // namespace

void NavMeshPuppetAlly::Start() {
  if (Flag(&GroupSetupController::independentAI)) {
    // The wait before an independent ally acts; a scene that leaves it unset
    // would have it start at once.
    if (randomIndependentRunTime <= 0.0f) randomIndependentRunTime = Random::Range(2.0f, 2.4f);
    if (IsZero(lastPos)) {
      if (Collider* c = triggerRadius.get()) c->SetEnabled(true);
    } else {
      if (RagdollRig* rig = pm.get()) rig->SwitchToKinematicMode();
      if (NavMeshAgent* nav = agent.get()) {
        // The arrival test in IndependentStep compares positions in all three axes, so the preset
        // point takes the agent's height; a point set higher or lower could otherwise keep the
        // team-mate from counting as arrived.
        lastPos.y = nav->transform()->position().y;
        nav->SetDestination(lastPos);
      }
    }
    return;
  }
  if (PlayerTrigger* carrier = PlayerTrigger::instance.get()) {
    target = carrier->gameObject();
    lastPos = carrier->transform()->position();
  }
  randomIndependentRunTime = Random::Range(2.0f, 2.4f);
  // Scenes that leave the idle pause unset get the chasers' range, not an
  // idle variation on every step.
  if (randomIdleAnimTriggerTime <= 0.0f) randomIdleAnimTriggerTime = Random::Range(5.0f, 10.0f);
}

void NavMeshPuppetAlly::FixedUpdate() {
  if (Flag(&GroupSetupController::independentAI))
    IndependentStep();
  else
    FollowingStep();
  ReachForTheBall();
}

// The receiver puts his hands up as the ball comes in, once a flight.
void NavMeshPuppetAlly::ReachForTheBall() {
  const Projectile* ball = Projectile::inst.get();
  const PlayerTrigger* carrier = PlayerTrigger::instance.get();
  // A parabolaPathTime of exactly 0 is read as no ball in flight. Clearing catching_ here is what
  // lets the next flight fire the catch again.
  if (!ball || !carrier || ball->parabolaPathTime == 0.0f || carrier->nextPlayer.get() != this) {
    catching_ = false;
    return;
  }
  Animator* a = animator.get();
  // The weight rises from the step after the trigger. With a 0.02 s physics step it gains 0.02 /
  // 0.2 = 0.1 a step, so a climb from 0 takes ten steps.
  if (catching_) {
    // The overlay comes up over the catch's fade: set at once, an arm halfway
    // through a wave reached for the ball in a single step.
    if (a) a->SetLayerWeight(1, Mathf::MoveTowards(a->GetLayerWeight(1), 1.0f, Time::fixedDeltaTime() / kOverlayFade));
    return;
  }
  // Time left is the whole flight less the time flown: at 0.85 s of a 1.2 s flight 0.35 s remain
  // and nothing happens, at 0.95 s 0.25 s remain and the hands go up.
  if (ball->flightTime - ball->parabolaPathTime > kCatchLead) return;
  catching_ = true;
  if (a) a->SetTrigger("Catch");
}

// A missing balance behaviour counts as unbalanced and switches the agent off. Callers run this
// first and then test enabled() before they set a target's position as destination.
void NavMeshPuppetAlly::AgentWhenBalanced() {
  const BalanceBehaviour* balance = puppet.get();
  if (NavMeshAgent* nav = agent.get()) nav->SetEnabled(balance && balance->state() == BalanceState::Puppet);
}

void NavMeshPuppetAlly::SetForward() {
  Animator* a = animator.get();
  const NavMeshAgent* nav = agent.get();
  // Scales speed to the animator's parameter: 4 units per second gives 1.
  if (a && nav) a->SetFloat("Forward", nav->velocity().magnitude() * 0.25f);
}

void NavMeshPuppetAlly::TurnTowards(Vector3 point, float maxDegrees) {
  Transform* t = agent ? agent->transform() : transform();
  const Vector3 to = point - t->position();
  // A zero vector has no direction to look along, so standing on the point leaves the rotation as
  // it is.
  if (IsZero(to)) return;
  const Quaternion look = Quaternion::LookRotation(to, t->up());
  t->SetRotation(Quaternion::RotateTowards(t->rotation(), look, maxDegrees));
}

// Called once per physics step, so the 0.02 is per step and not scaled by time: fifty calls take
// the weight from 0 to 1. With a ball in the air the weight sinks again, except for the receiver,
// whose overlay ReachForTheBall is raising in the same step.
void NavMeshPuppetAlly::Wave() {
  Animator* a = animator.get();
  if (!a) return;
  const Projectile* ball = Projectile::inst.get();
  if (!ball || ball->parabolaPathTime == 0.0f) {
    a->SetTrigger("Wave");
    a->SetLayerWeight(1, a->GetLayerWeight(1) + 0.02f);
  } else if (!catching_) {
    a->SetLayerWeight(1, a->GetLayerWeight(1) - 0.02f);
  }
}

void NavMeshPuppetAlly::TryTackle(float d, float maxDegrees) {
  GameObject* tgt = target.get();
  // The tag test keeps him from diving at the carrier, who is the target until a chaser is met.
  // The triggered flag limits him to one dive until GotUp.
  if (!tgt || d > kTackleDistance || triggered || !tgt->CompareTag("Enemy")) return;
  const Vector3 at = tgt->transform()->position();
  // Turning comes before the angle test, so repeated calls bring a target into the cone. One
  // standing 45 degrees off, at 10 degrees a call, is at 35, 25, then 15, and the third call
  // jumps.
  TurnTowards(at, maxDegrees);
  const Transform* t = transform();
  if (Vector3::Angle(t->forward(), at - t->position()) > kTackleAngle) return;
  if (Animator* a = animator.get()) a->SetTrigger("Jump");
  triggered = true;
  // The rig keeps its pin weight for the first 0.3 s, so the jump animation gets under way before
  // physics loosens the body.
  Invoke("Unpin", 0.3f);
}

void NavMeshPuppetAlly::IndependentStep() {
  AgentWhenBalanced();
  SetForward();
  // The timer is not reset in this routine, so the wait is served once.
  if (updateTimer < randomIndependentRunTime) {
    updateTimer += Time::fixedDeltaTime();
    return;
  }
  NavMeshAgent* nav = agent.get();
  GameObject* tgt = target.get();
  if (!tgt) {
    if (!nav) return;
    // No preset point: the destination is set again to one unit ahead on each step, so it keeps
    // receding and he runs on straight.
    if (IsZero(lastPos)) {
      nav->SetDestination(transform()->position() + transform()->forward());
      return;
    }
    if ((nav->transform()->position() - nav->destination()).sqrMagnitude() >= 1e-10f) return;
    PlayerTrigger* carrier = PlayerTrigger::instance.get();
    GameObject* marker = indicator.get();
    // The marker doubles as the record that the offer was made. Once it is up this branch is
    // skipped, and the steps after it go on to the turn and wave below.
    if (marker && !marker->activeSelf() && carrier && carrier->nextPlayer.get() != this) {
      marker->SetActive(true);
      carrier->SetNextPlayer(this);
      return;
    }
    if (!Flag(&GroupSetupController::B) || !carrier) return;
    TurnTowards(carrier->transform()->position(), 4.0f);
    Wave();
    return;
  }
  if (!nav || !nav->enabled()) return;
  const float d = Vector3::Distance(tgt->transform()->position(), transform()->position());
  // After the jump the destination stays where the target was last seen, so he does not steer in
  // mid-dive.
  if (!triggered) {
    lastPos = tgt->transform()->position();
    nav->SetDestination(lastPos);
  }
  TryTackle(d, 4.0f);
}

void NavMeshPuppetAlly::FollowingStep() {
  PlayerTrigger* carrier = PlayerTrigger::instance.get();
  if (!carrier) {
    Debug::Log("Player is not ready yet");
    return;
  }
  GameObject* tgt = target.get();
  if (!tgt) return;
  const float d = Vector3::Distance(tgt->transform()->position(), transform()->position());
  SetForward();
  const bool B = Flag(&GroupSetupController::B);
  GameObject* marker = indicator.get();
  Animator* a = animator.get();

  // Both limits are exclusive: at exactly 3 units the join below applies, and at exactly 15 he
  // neither offers himself nor plays an idle variation.
  if (d > kJoinDistance && d < kOfferDistance && !activeFollow) {
    if (marker && !marker->activeSelf() && carrier->nextPlayer.get() != this && !carrier->disableThrow) {
      marker->SetActive(true);
      carrier->SetNextPlayer(this);
    } else if (B && !carrier->disableThrow) {
      TurnTowards(carrier->transform()->position(), 4.0f);
      Wave();
    }
  }
  // Joining is one-way, since nothing in this class clears activeFollow. A throw in progress
  // delays it to a later step.
  if (d <= kJoinDistance && !activeFollow && !carrier->isThrowing) {
    activeFollow = true;
    if (marker) marker->SetActive(false);
    // Enabled at the join, so that from here OnTriggerEnter can swap the carrier for a chaser as
    // target.
    if (Collider* c = triggerRadius.get()) c->SetEnabled(true);
    carrier->Explode(false, true);
    // Withdraws his offer; ReachForTheBall acts for whoever nextPlayer points to.
    if (carrier->nextPlayer.get() == this) carrier->nextPlayer = nullptr;
    overlayDown_ = true;
  }
  // Joined: the wave goes down over the overlay's fade, not in one step.
  if (overlayDown_ && a) {
    a->SetLayerWeight(1, Mathf::MoveTowards(a->GetLayerWeight(1), 0.0f, Time::fixedDeltaTime() / kOverlayFade));
    overlayDown_ = a->GetLayerWeight(1) > 0.0f;
  }
  if (!activeFollow) {
    if (d <= kOfferDistance || !B) return;
    // The idle timer advances only while he is beyond offer distance, and holds its value while he
    // is nearer.
    updateTimer += Time::fixedDeltaTime();
    if (updateTimer < randomIdleAnimTriggerTime) return;
    if (a) {
      a->SetTrigger("IdleAlternative");
      a->SetLayerWeight(1, 1.0f);
    }
    updateTimer = 0.0f;
    return;
  }

  AgentWhenBalanced();
  NavMeshAgent* nav = agent.get();
  if (!nav || !nav->enabled()) return;
  if (!triggered) {
    lastPos = tgt->transform()->position();
    // Runs ahead of a target on this layer along the world's forward axis, not the target's own
    // facing: with the target at z = 20 he heads for z = 26. A target on another layer is run at
    // directly.
    if (tgt->layer() == kBlockerLayer) lastPos += Vector3::forward() * kBlockLead;
    nav->SetDestination(lastPos);
  }
  TryTackle(d, 10.0f);
}

void NavMeshPuppetAlly::OnTriggerEnter(Collider* other) {
  Collider* mine = triggerRadius.get();
  if (!other || !other->CompareTag("Enemy") || triggered || !mine || !mine->enabled()) return;
  if (Flag(&GroupSetupController::independentAI)) return;
  // The collider met may be any part of the character, so the search starts from its root. The
  // animator's object becomes the target because distances are measured to the body that moves.
  if (Animator* body = other->transform()->root()->gameObject()->GetComponentInChildren<Animator>(true))
    target = body->gameObject();
  // One enemy is enough: with the trigger off, later ones cannot replace the target.
  mine->SetEnabled(false);
}

void NavMeshPuppetAlly::GotUp() {
  if (NavMeshAgent* nav = agent.get()) nav->SetEnabled(true);
  // Lets FollowingStep or IndependentStep steer again and TryTackle dive again.
  triggered = false;
}

void NavMeshPuppetAlly::Unpin() {
  if (RagdollRig* rig = pm.get()) rig->SetPinWeight(0.4f);
}

void NavMeshPuppetAlly::ShowIndicator() {
  if (GameObject* marker = indicator.get()) marker->SetActive(true);
  // Hides the marker after a second. An offer activates the marker directly, so it does not start
  // this timer.
  Invoke("HideIndicator", 1.0f);
}

void NavMeshPuppetAlly::HideIndicator() {
  if (GameObject* marker = indicator.get()) marker->SetActive(false);
}

}  // namespace endzone

using endzone::NavMeshPuppetAlly;
using endzone::SkinColor;
ENDZONE_ENUM(SkinColor, {{"white", 0}, {"black", 1}, {"yellow", 2}})
ENDZONE_REGISTER(NavMeshPuppetAlly, t) {
  t.Field("puppet", &NavMeshPuppetAlly::puppet,
          "the team-mate's balance behaviour: its agent runs only while balanced");
  t.Field("pm", &NavMeshPuppetAlly::pm, "the team-mate's rig");
  t.Field("agent", &NavMeshPuppetAlly::agent, "the navigation agent that moves the animated body");
  t.Field("target", &NavMeshPuppetAlly::target,
          "what it follows: the carrier (set at start), or a chaser its trigger met");
  t.Field("animator", &NavMeshPuppetAlly::animator, "the animated body's animator");
  t.Field("indicator", &NavMeshPuppetAlly::indicator, "the receiver marker shown while it offers itself for a pass");
  t.Field("triggerRadius", &NavMeshPuppetAlly::triggerRadius,
          "the trigger in which an enemy becomes its target (following behaviour)");
  t.Field("lastPos", &NavMeshPuppetAlly::lastPos,
          "with independent AI, the preset point it runs to (world, metres); zero runs straight ahead. Otherwise where "
          "it last headed");
  t.Field("skinColor", &NavMeshPuppetAlly::skinColor,
          "white, black or yellow; kept for scene files, unused by the logic");
  t.Field("randomIdleAnimTriggerTime", &NavMeshPuppetAlly::randomIdleAnimTriggerTime,
          "seconds between idle variations while waiting; 0 or less draws 5-10");
  t.Field("randomIndependentRunTime", &NavMeshPuppetAlly::randomIndependentRunTime,
          "with independent AI, seconds it waits before it runs; 0 or less draws 2-2.4");
  t.Op("GotUp", &NavMeshPuppetAlly::GotUp, "runs again after getting up (bound to the balance behaviour's onGetUp)");
  t.Op("Unpin", &NavMeshPuppetAlly::Unpin, "lowers the rig's pin weight to 0.4 (0.3 s into a tackle)");
  t.Op("ShowIndicator", &NavMeshPuppetAlly::ShowIndicator, "shows the receiver marker");
  t.Op("HideIndicator", &NavMeshPuppetAlly::HideIndicator, "hides the receiver marker");
}
