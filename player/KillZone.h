// KillZone: a trigger volume that sends a "Player"-tagged platformer
// character entering it back to where it started.
#pragma once

#include "platform/engine.h"

namespace endzone {

class Collider;

class KillZone : public Component {
 protected:
  void OnTriggerEnter(Collider* other) override;
};

}  // namespace endzone
