// Shuttles its object between two points at a constant speed, turning round
// within 0.1 units of an end. The ends are read every frame, so moving them
// moves the path. With `randomStart` it starts at a point of its path drawn
// from the seed, heading for either end.
#pragma once

#include "platform/engine.h"
#include "props/MovingHazard.h"

namespace endzone {

class BounceObstacle : public Component, public MovingHazard {
 public:
  Ref<Transform> PointA;
  Ref<Transform> PointB;
  float speed = 0.0f;
  bool randomStart = false;

  Transform* target() const { return currentPoint.get(); }

  // A shuttle: the block across its path, going to and fro.
  std::string_view hazardKind() const override { return "shuttle"; }
  float PredictSweeps(float step, std::span<HazardSweep> out) const override;

 protected:
  void Awake() override;
  void OnEnable() override { ListHazard(true); }
  void OnDisable() override { ListHazard(false); }
  void Start() override;
  void Update() override;

 private:
  Ref<Transform> currentPoint;
  float startAlong = -1.0f;  // drawn share of the way from A to B; < 0 keeps the scene's place
  bool startTowardsA = true;
};

}  // namespace endzone
