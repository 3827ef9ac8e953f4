// Shield: the bubble a boost pickup switches on. Switching it on frees the
// carrier from every grab; its Animator's states show and hide it.
#pragma once

#include "platform/engine.h"

namespace endzone {

class Animator;
class Trail;

class Shield : public Component {
 public:
  Ref<Animator> anim;
  Ref<Trail> trail;

  void EnableShield();
  void DisableShield();
  bool isOn() const { return on_; }

 private:
  bool on_ = false;
};

}  // namespace endzone
