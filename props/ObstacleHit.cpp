/*
 * Turns a touch on the runner's ragdoll into a knock. Both contact callbacks feed Strike, which
 * filters out other bodies, runners already down or finished, and touches within the cooldown.
 * Separately, each physics step compares the runner's lost state with passedThrough_ and switches
 * collisions between the obstacle and his bones to match.
 */
#include "props/ObstacleHit.h"

#include <vector>

#include "platform/physics.h"
#include "platform/ragdoll.h"
#include "platform/registration.h"
#include "player/PlayerTrigger.h"

namespace endzone {

void ObstacleHit::FixedUpdate() {
  PlayerTrigger* player = PlayerTrigger::instance.get();
  RagdollRig* runner = player ? player->ownPupMaster.get() : nullptr;
  RagdollRig* ignored = passedThrough_.get();
  const bool leaveAlone = runner && player->lost();
  // Release comes first: it clears passedThrough_, which the next line tests, so a replaced runner
  // who is also lost is let through in the same step.
  if (ignored && (ignored != runner || !leaveAlone)) PassThrough(*ignored, false);
  if (leaveAlone && !passedThrough_) PassThrough(*runner, true);
}

void ObstacleHit::PassThrough(RagdollRig& runner, bool on) {
  std::vector<Collider*> own;
  gameObject()->GetComponentsInChildren<Collider>(own);
  for (int b = 0; b < kBoneCount; ++b) {
    Rigidbody* body = runner.body(Bone(b));
    Collider* part = body ? body->GetComponent<Collider>() : nullptr;
    if (!part) continue;
    for (Collider* c : own)
      if (!c->isTrigger) Physics::IgnoreCollision(c, part, on);
  }
  passedThrough_ = on ? &runner : nullptr;
}

void ObstacleHit::OnCollisionEnter(const Collision& collision) {
  // With no contact point reported, the struck object's own position stands in.
  Vector3 at = collision.contactCount > 0 ? collision.GetContact(0).point : collision.transform->position();
  Strike(collision.gameObject, at);
}

void ObstacleHit::OnTriggerEnter(Collider* other) {
  if (other) Strike(other->gameObject(), other->transform()->position());
}

void ObstacleHit::Strike(GameObject* part, Vector3 at) {
  if (!part || Time::time() < readyAt_) return;
  PlayerTrigger* player = PlayerTrigger::instance.get();
  if (!player || !player->ownPupMaster) return;
  MuscleHitReceiver* receiver = part->GetComponent<MuscleHitReceiver>();
  if (!receiver || receiver->rig.get() != player->ownPupMaster.get()) return;
  // A finished or already fallen runner is left alone.
  if (player->finished() || (player->puppet && player->puppet->state() != BalanceState::Puppet)) return;
  // Set only once a touch counts as a strike, so rejected touches do not start the cooldown.
  readyAt_ = Time::time() + cooldown;
  Vector3 away = part->transform()->position() - transform()->position();
  away.y = 0.0f;
  away = away.normalized();
  // A part straight above or below the obstacle gives no horizontal direction, so he is pushed
  // backwards instead.
  if (away == Vector3::zero()) away = -player->transform()->forward();
  // Normalizing after the mix keeps the push at `force` whatever `upward` is. With 0.35 and 9000
  // the mix is 0.65 across and 0.35 up, length about 0.74, giving roughly 7900 across and 4300 up.
  Vector3 push = (away * (1.0f - upward) + Vector3::up() * upward).normalized() * force;
  player->ownPupMaster->SwitchToActiveMode();
  receiver->Hit(unpin, push, at);
  Debug::Log(gameObject()->name, " hit the runner");
}

}  // namespace endzone

using endzone::ObstacleHit;
ENDZONE_REGISTER(ObstacleHit, t) {
  t.Field("unpin", &ObstacleHit::unpin,
          "pin weight taken from the struck part (pins run 0-1), less per bone away from it by the rig's "
          "`unpinNeighbourFalloff`; at the default falloff 30 fully unpins every part up to four bones away");
  t.Field("force", &ObstacleHit::force,
          "push on the struck part in newtons, for one physics step, away from the obstacle");
  t.Field("upward", &ObstacleHit::upward,
          "0-1 share of the push that lifts; the rest is horizontal, away from the obstacle");
  t.Field("cooldown", &ObstacleHit::cooldown, "seconds after a strike before this obstacle can strike again");
}
