// Shuttles its object between two points at a constant speed, turning round
// within 0.1 units of an end. The ends are read every frame, so moving them
// moves the path.
#pragma once

#include "platform/engine.h"

namespace endzone {

class BounceObstacle : public Component {
 public:
  Ref<Transform> PointA;
  Ref<Transform> PointB;
  float speed = 0.0f;

  Transform* target() const { return currentPoint.get(); }

 protected:
  void Update() override;

 private:
  Ref<Transform> currentPoint;
};

}  // namespace endzone
