// Spins its object about its own z axis at 100 x speed degrees a second.
// The ball carries one and turns it on only while it flies. With
// `randomStart` it starts at an angle drawn from the seed, so a level's
// spinners are not in step from one run to the next.
#pragma once

#include "platform/engine.h"

namespace endzone {

class Rotator : public Component {
 public:
  float speed = 3.0f;
  bool randomStart = false;

 protected:
  void Awake() override;
  void Update() override;
};

}  // namespace endzone
