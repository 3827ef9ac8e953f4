/*
 * Runs the ball-carrying opponent as a sequence inside the physics step: a starting hold, then a
 * destination, the balance check, the meeting with the player's character and last the touchdown
 * test. Losing balance switches the agent off and ends the step early, so an opponent who is down
 * neither draws a dive nor scores. The marker and the rig's mode serve as latches: the first
 * allows one dive, the second one touchdown. GetHit stands outside this sequence and pays out
 * through the score store and the HUD.
 */
#include "characters/NavMeshPuppetNeutral.h"

#include "flow/DataContainer.h"
#include "platform/animation.h"
#include "platform/navigation.h"
#include "platform/ragdoll.h"
#include "platform/registration.h"
#include "platform/rendering.h"
#include "player/PlayerTrigger.h"
#include "ui/GameplayUI.h"

namespace endzone {

void NavMeshPuppetNeutral::Awake() {
  if (RagdollRig* rig = pm.get()) rig->SwitchToKinematicMode();
  if (Animator* anim = animator.get()) anim->speed = 0.8f;
}

void NavMeshPuppetNeutral::Start() {
  LookAtConstraint* look = lookAtConst.get();
  Camera* cam = Camera::main();
  if (!look || !cam) return;
  // The source has to be in place before Activate, so the constraint starts with the camera to aim
  // at. Without a main camera it is left as the scene has it.
  look->SetSource(0, ConstraintSource{cam->transform(), 1.0f});
  look->Activate();
}

// Distances are measured from the agent's body, which is what travels; the component's own
// transform stands in when there is no agent.
Vector3 NavMeshPuppetNeutral::position() const {
  const NavMeshAgent* nav = agent.get();
  return nav ? nav->transform()->position() : transform()->position();
}

void NavMeshPuppetNeutral::FixedUpdate() {
  // With a 0.02 s physics step the hold lasts about a hundred steps, and heldFor() reports how
  // much has passed.
  if (timeout < kStartDelay) {
    timeout += Time::fixedDeltaTime();
    return;
  }
  NavMeshAgent* nav = agent.get();
  const Vector3 self = position();
  // Asks for a destination when no path is left, so a wanderer picks a new point after finishing
  // the last. The enabled() seen here is the one left by the step before.
  if (nav && !nav->hasPath() && nav->enabled()) {
    if (const GameObject* point = destinationPoint.get())
      nav->SetDestination(point->transform()->position());
    else
      nav->SetDestination(RandomPosition(self, kWanderRadius));
  }

  PlayerTrigger* player = PlayerTrigger::instance.get();
  // Without a player the distance is put far beyond both thresholds.
  const float d = player ? Vector3::Distance(player->transform()->position(), self) : 1e9f;

  const BalanceBehaviour* balance = puppet.get();
  const bool balanced = balance && balance->state() == BalanceState::Puppet;
  if (nav) nav->SetEnabled(balanced);
  // Skips the dive and the touchdown while he is off balance.
  if (!nav || !nav->enabled()) return;

  GameObject* marker = canvasIndicator.get();
  // The nested limits overlap: at 6 units the boost view alone plays, at 4 the view plays and the
  // dive follows in the same step. Hiding the marker closes this block for later steps.
  if (player && marker && marker->activeSelf()) {
    if (d <= kBoostViewDistance)
      if (Animator* director = player->directorAnimatorCtrl.get()) director->Play("Boost");
    if (d <= kDiveDistance) {
      player->JumpOnEnemy();
      marker->SetActive(false);
    }
  }

  Animator* anim = animator.get();
  if (anim) anim->SetFloat("Forward", 1.0f);

  const GameObject* point = destinationPoint.get();
  RagdollRig* rig = pm.get();
  // A rig that is already active does not count, so an opponent brought down near the point scores
  // nothing. Switching the mode below also stops the touchdown repeating on the next step.
  if (point && Vector3::Distance(self, point->transform()->position()) < kTouchdownDistance && rig &&
      rig->currentMode() != RagdollMode::Active) {
    if (anim) anim->SetTrigger("TouchDown");
    rig->SwitchToActiveMode();
    if (player) player->PlayerDefenseLost();
  }
}

Vector3 NavMeshPuppetNeutral::RandomPosition(Vector3 origin, float radius) {
  Vector3 dir = Random::insideUnitSphere() * radius;
  // Pushes very short offsets sideways so he has somewhere to go. The integer range leaves out its
  // upper end, giving 0 or 1: an x of 0.3 becomes 1.3 or -0.7.
  if (dir.magnitude() < 1.0f) dir += Vector3(Random::Range(0, 2) == 0 ? 1.0f : -1.0f, 0.0f, 0.0f);
  dir += origin;
  NavMeshHit hit;
  // The offset comes from a sphere and may lie above or below the ground, so the nearest point of
  // the navigation mesh within the radius is looked up.
  NavMesh::SamplePosition(dir, hit, radius, NavMesh::AllAreas);
  return hit.position;
}

void NavMeshPuppetNeutral::GotUp() {
  if (NavMeshAgent* nav = agent.get()) nav->SetEnabled(true);
}

void NavMeshPuppetNeutral::Unpin() {
  if (RagdollRig* rig = pm.get()) rig->SetPinWeight(0.4f);
}

void NavMeshPuppetNeutral::GetHit() {
  GameplayUI* ui = GameplayUI::inst.get();
  // The text is written out by hand and has to follow kHitScore, which is what the store adds.
  if (ui) ui->ShowWorldText("+1250", transform(), false);
  if (DataContainer* store = DataContainer::inst.get()) store->AddScore(kHitScore);
  // Called by name on the HUD, so renaming ShowWin means changing this string too.
  if (ui) ui->Invoke("ShowWin", 1.0f);
}

}  // namespace endzone

using endzone::NavMeshPuppetNeutral;
ENDZONE_REGISTER(NavMeshPuppetNeutral, t) {
  t.Field("puppet", &NavMeshPuppetNeutral::puppet,
          "the opponent's balance behaviour: its agent runs only while balanced");
  t.Field("pm", &NavMeshPuppetNeutral::pm, "the opponent's rig: kinematic until a touchdown or a hit makes it active");
  t.Field("agent", &NavMeshPuppetNeutral::agent, "the navigation agent that moves the animated body");
  t.Field("animator", &NavMeshPuppetNeutral::animator, "the animated body's animator, played at 0.8 speed");
  t.Field("lookAtConst", &NavMeshPuppetNeutral::lookAtConst,
          "the head's look-at constraint, aimed at the main camera at start");
  t.Field("canvasIndicator", &NavMeshPuppetNeutral::canvasIndicator,
          "its marker: while shown, the player's character within 7 m turns the camera to the boost view and within "
          "4.5 m dives");
  t.Field("destinationPoint", &NavMeshPuppetNeutral::destinationPoint,
          "where it runs (the defended end zone): within 1 m is a touchdown; none wanders within 10 m");
  t.Op("GotUp", &NavMeshPuppetNeutral::GotUp, "runs again after getting up");
  t.Op("Unpin", &NavMeshPuppetNeutral::Unpin, "lowers the rig's pin weight to 0.4");
  t.Op("GetHit", &NavMeshPuppetNeutral::GetHit,
       "scores 1250 and shows the win popup a second later (bound to the rig losing its balance)");
}
