// Swings its object about its local z axis, driven by game time alone.
#pragma once

#include "platform/engine.h"
#include "props/MovingHazard.h"

namespace endzone {

class Pendulum : public Component, public MovingHazard {
 public:
  float speed = 1.5f;   // scales the random start phase only
  float limit = 75.0f;  // degrees
  bool randomStart = false;

  float phase() const { return random; }

  // A hammer: its weight, the last child, swinging below the pivot.
  std::string_view hazardKind() const override { return "hammer"; }
  float PredictSweeps(float step, std::span<HazardSweep> out) const override;

 protected:
  void Awake() override;
  void OnEnable() override { ListHazard(true); }
  void OnDisable() override { ListHazard(false); }
  void Start() override;
  void Update() override;

 private:
  float random = 0.0f;
};

}  // namespace endzone
