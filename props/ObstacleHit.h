// Makes a moving obstacle knock the ball carrier over: on touching one of
// his body parts it wakes his ragdoll and strikes that part away from the
// obstacle, so he tumbles and the balance behaviour decides whether he is
// down for good. The obstacle moves by its own component (pendulum,
// shuttle, spinner); this only gives the touch its consequence. Once his
// loss is called the obstacle passes through the downed runner, so nothing
// knocks him about behind the popup; a revive makes him solid to it again.
#pragma once

#include "platform/engine.h"

namespace endzone {

class RagdollRig;

class ObstacleHit : public Component {
 public:
  float unpin = 30.0f;    // how much of the struck part's pinning is lost
  float force = 9000.0f;  // push on the struck part, in the engine's force units
  float upward = 0.35f;   // share of the push that lifts
  float cooldown = 1.5f;  // seconds before this obstacle can strike again

 protected:
  void FixedUpdate() override;
  void OnCollisionEnter(const Collision& collision) override;
  void OnTriggerEnter(Collider* other) override;

 private:
  void Strike(GameObject* part, Vector3 at);
  void PassThrough(RagdollRig& runner, bool on);
  float readyAt_ = 0.0f;
  Ref<RagdollRig> passedThrough_;  // the runner whose body this obstacle ignores
};

}  // namespace endzone
