/*
 * Adds a parabolic rise to a straight-line interpolation.
 */
#include "player/MathParabola.h"

namespace endzone {

Vector3 MathParabola::Parabola(Vector3 start, Vector3 end, float height, float t) {
  const float c = Mathf::Clamp01(t);
  const float x = start.x + (end.x - start.x) * c;
  const float z = start.z + (end.z - start.z) * c;
  // With height 2 and level ends, t = 0.5 adds 2 and t = 1.1 adds -0.88.
  const float y = (-4.0f * height * t * t + 4.0f * height * t) + (start.y + (end.y - start.y) * c);
  return {x, y, z};
}

}  // namespace endzone
