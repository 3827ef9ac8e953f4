/*
 * Answers a knock-out by cutting two ties: the ball's object leaves its parent and the runner's
 * animator is disabled. Either reference may be empty, and the other half still runs.
 */
#include "player/OnKnockedOut.h"

#include "platform/animation.h"
#include "platform/physics.h"
#include "platform/ragdoll.h"
#include "platform/registration.h"

namespace endzone {

void OnKnockedOut::KnockedOut() {
  // Passing true keeps the ball's world pose as it loses its parent.
  if (Rigidbody* rb = ballRb.get()) rb->transform()->SetParent(nullptr, true);
  if (Animator* a = playerAnim.get()) a->SetEnabled(false);
}

}  // namespace endzone

using endzone::OnKnockedOut;
ENDZONE_REGISTER(OnKnockedOut, t) {
  t.Field("pup", &OnKnockedOut::pup, "the runner's rig; kept for scene files, unused by the logic");
  t.Field("playerAnim", &OnKnockedOut::playerAnim, "the runner's animator, stopped on the knock-out");
  t.Field("ballRb", &OnKnockedOut::ballRb,
          "the ball's body: its object leaves the hand and stays where it is in the world");
  t.Field("ballCol", &OnKnockedOut::ballCol, "the ball's collider; kept for scene files, unused by the logic");
  t.Op("KnockedOut", &OnKnockedOut::KnockedOut);
}
