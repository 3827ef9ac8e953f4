// RecordPositionOverTime: one hand's punch. While its handle is dragged it
// records the hand target's local position once per drag event, until
// `timeToRecord` seconds of frames are used up or the finger lifts; then the
// handle hides, the constraint lets go and the target returns to its first
// point. Its replay (PlayBack, repeating once per physics step) runs through
// the points and back to the start, then hands the turn to the other hand.
#pragma once

#include <vector>

#include "platform/engine.h"

namespace endzone {

class IKControlPoint;
class LeftRightHandler;
class PositionConstraint;

class RecordPositionOverTime : public Component {
 public:
  std::vector<Vector3> positions;
  Ref<PositionConstraint> positionConstraint;
  Ref<IKControlPoint> ik;
  Ref<LeftRightHandler> lrHandler;
  float timeToRecord = 1.0f;
  float timeSpent = 0.0f;
  float punchSpeed = 4.0f;

  void Record();
  void PlayBack();

  int pointIndex() const { return posIndex; }

 private:
  int posIndex = 1;
};

}  // namespace endzone
