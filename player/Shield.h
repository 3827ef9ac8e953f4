// Shield: the bubble a boost pickup switches on. Switching it on frees the
// carrier from every grab; an enemy that touches the bubble is knocked away
// once (its hit group's `isHit`), and an "Enemy" collider entering one of
// its trigger volumes is knocked by the hit group on its own object. Its
// Animator's states show and hide the bubble.
#pragma once

#include "platform/engine.h"

namespace endzone {

class Animator;
class Collider;
class Trail;

class Shield : public Component {
 public:
  Ref<Animator> anim;
  Ref<Trail> trail;

  void EnableShield();
  void DisableShield();
  bool isOn() const { return on_; }

 protected:
  void Awake() override;
  void Start() override;
  void OnCollisionEnter(const Collision& collision) override;
  void OnTriggerEnter(Collider* other) override;

 private:
  void SetBubbleSolid(bool on);

  bool on_ = false;
  Ref<Collider> bubble_;  // the solid collider on this object, if any
};

}  // namespace endzone
