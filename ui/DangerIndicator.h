// DangerIndicator: turns an arrow on the canvas towards a source of danger,
// relative to where the player faces: up the screen when the danger is
// straight ahead, clockwise as it moves to the player's right. A chaser
// shows and hides the arrow's object; this only turns (and places) it.
#pragma once

#include "platform/engine.h"
#include "platform/ui.h"

namespace endzone {

class DangerIndicator : public Component {
 public:
  Ref<RectTransform> indicator;   // the arrow, drawn pointing up
  Ref<Transform> otherTransform;  // the danger source
  Ref<Transform> player;
  bool useDirection = false;  // the source's heading instead of its position
  // Also place the arrow on the edge of its parent rectangle, where a ray
  // from the parent's centre in the arrow's direction leaves it.
  bool pinToEdge = false;

  // Signed degrees about world up from the player's flattened forward to the
  // reversed, flattened incoming direction; 0 when either flattens to zero.
  static float GetHitAngle(const Transform* player, Vector3 incomingDir);

  float angle() const { return angle_; }

 protected:
  void Update() override;

 private:
  void PinToEdge(RectTransform* arrow) const;
  float angle_ = 0;
};

}  // namespace endzone
