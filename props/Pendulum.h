// Swings its object about its local z axis, driven by game time alone.
#pragma once

#include "platform/engine.h"

namespace endzone {

class Pendulum : public Component {
 public:
  float speed = 1.5f;   // scales the random start phase only
  float limit = 75.0f;  // degrees
  bool randomStart = false;

  float phase() const { return random; }

 protected:
  void Awake() override;
  void Start() override;
  void Update() override;

 private:
  float random = 0.0f;
};

}  // namespace endzone
