// DangerIndicator: turns an arrow on the canvas towards a source of danger,
// relative to where the player faces: up the screen when the danger is
// straight ahead, clockwise as it moves to the player's right. A chaser
// shows and hides the arrow's object; this turns (and places) it, and can
// keep it for a source the player cannot see (`onlyOffScreen`).
#pragma once

#include "platform/engine.h"
#include "platform/ui.h"

namespace endzone {

class DangerIndicator : public Component {
 public:
  Ref<RectTransform> indicator;   // the arrow, drawn pointing up
  Ref<Transform> otherTransform;  // the danger source
  Ref<Transform> player;          // unset: the player's locomotion (a prefab cannot name him)
  bool useDirection = false;      // the source's heading instead of its position
  // Also place the arrow on the edge of its parent rectangle, where a ray
  // from the parent's centre in the arrow's direction leaves it.
  bool pinToEdge = false;
  // Show the arrow only while the source is off the screen (or behind the
  // camera): one on screen is seen, and marked over its head.
  bool onlyOffScreen = false;

  // Signed degrees about world up from the player's flattened forward to the
  // reversed, flattened incoming direction; 0 when either flattens to zero.
  static float GetHitAngle(const Transform* player, Vector3 incomingDir);

  float angle() const { return angle_; }
  // Whether a world point is outside the main camera's picture (behind it
  // counts); false without a camera.
  static bool OffScreen(Vector3 world);

 protected:
  void OnEnable() override;
  void Update() override;

 private:
  void Refresh();
  Transform* Player() const;
  void PinToEdge(RectTransform* arrow) const;
  float angle_ = 0;
};

}  // namespace endzone
