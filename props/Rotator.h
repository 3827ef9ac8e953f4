// Spins its object about its own z axis at 100 x speed degrees a second.
// The ball carries one and turns it on only while it flies. With
// `randomStart` it starts at an angle drawn from the seed, so a level's
// spinners are not in step from one run to the next.
#pragma once

#include "platform/engine.h"
#include "props/MovingHazard.h"

namespace endzone {

class Rotator : public Component, public MovingHazard {
 public:
  float speed = 3.0f;
  bool randomStart = false;

  // A spinner: its bar, the first child, turning about the rotor. The ball
  // spins without one and is no hazard.
  std::string_view hazardKind() const override { return "spinner"; }
  float PredictSweeps(float step, std::span<HazardSweep> out) const override;

 protected:
  void Awake() override;
  void OnEnable() override { ListHazard(true); }
  void OnDisable() override { ListHazard(false); }
  void Update() override;
};

}  // namespace endzone
