// MathParabola: the arc both ball flights follow.
#pragma once

#include "platform/math.h"

namespace endzone {

class MathParabola {
 public:
  // The point at `t` of an arc from `start` to `end` that rises `height`
  // above the straight line at t = 0.5. Ground travel stops at the ends (t
  // clamped); the rise keeps the raw t, so a step past 1 dips below `end`.
  static Vector3 Parabola(Vector3 start, Vector3 end, float height, float t);
};

}  // namespace endzone
