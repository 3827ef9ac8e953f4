// Makes a moving obstacle knock the ball carrier over: on touching one of
// his body parts it wakes his ragdoll and strikes that part away from the
// obstacle, so he tumbles and the balance behaviour decides whether he is
// down for good. The obstacle moves by its own component (pendulum,
// shuttle, spinner); this only gives the touch its consequence.
#pragma once

#include "platform/engine.h"

namespace endzone {

class ObstacleHit : public Component {
 public:
  float unpin = 30.0f;    // how much of the struck part's pinning is lost
  float force = 9000.0f;  // push on the struck part, in the engine's force units
  float upward = 0.35f;   // share of the push that lifts
  float cooldown = 1.5f;  // seconds before this obstacle can strike again

 protected:
  void OnCollisionEnter(const Collision& collision) override;
  void OnTriggerEnter(Collider* other) override;

 private:
  void Strike(GameObject* part, Vector3 at);
  float readyAt_ = 0.0f;
};

}  // namespace endzone
