// OnKnockedOut: bound in a scene to a knock-out event; the ball stays where
// it is in the world instead of following the hand, and the player's
// animation stops. The ball's physics is left as it is.
#pragma once

#include "platform/engine.h"

namespace endzone {

class Animator;
class Collider;
class RagdollRig;
class Rigidbody;

class OnKnockedOut : public Component {
 public:
  Ref<RagdollRig> pup;
  Ref<Animator> playerAnim;
  Ref<Rigidbody> ballRb;
  Ref<Collider> ballCol;

  void KnockedOut();
};

}  // namespace endzone
