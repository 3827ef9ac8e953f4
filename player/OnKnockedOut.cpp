/*
 * Takes the ball off its parent and switches the player's animator off, skipping whichever
 * reference is empty.
 */
#include "player/OnKnockedOut.h"

#include "platform/animation.h"
#include "platform/physics.h"
#include "platform/ragdoll.h"
#include "platform/registration.h"

namespace endzone {

void OnKnockedOut::KnockedOut() {
  // Passing true keeps the world pose, so the ball does not jump when it loses its parent.
  if (Rigidbody* rb = ballRb.get()) rb->transform()->SetParent(nullptr, true);
  if (Animator* a = playerAnim.get()) a->SetEnabled(false);
}

}  // namespace endzone

using endzone::OnKnockedOut;
ENDZONE_REGISTER(OnKnockedOut, t) {
  t.Field("pup", &OnKnockedOut::pup);
  t.Field("playerAnim", &OnKnockedOut::playerAnim);
  t.Field("ballRb", &OnKnockedOut::ballRb);
  t.Field("ballCol", &OnKnockedOut::ballCol);
  t.Op("KnockedOut", &OnKnockedOut::KnockedOut);
}
