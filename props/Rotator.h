// Spins its object about its own z axis at 100 x speed degrees a second.
// The ball carries one and turns it on only while it flies.
#pragma once

#include "platform/engine.h"

namespace endzone {

class Rotator : public Component {
 public:
  float speed = 3.0f;

 protected:
  void Update() override;
};

}  // namespace endzone
