// PunchDummy: the tackling dummy of the punch practice. A hand that comes
// into its pad moving towards it knocks it: the dummy leans away from the
// blow about its base and springs back upright. Each knock is counted
// (`hitCount`), which is how the stadium's sound hears it.
#pragma once

#include "platform/engine.h"

namespace endzone {

class PunchDummy : public Component {
 public:
  Ref<Transform> leftHand;
  Ref<Transform> rightHand;
  float radius = 0.25f;  // the pad's, about the dummy's upright axis
  float bottom = 0.15f;  // the pad's height range above the dummy's root
  float top = 1.85f;
  float handRadius = 0.06f;  // a fist
  float minSpeed = 0.5f;     // m/s towards the pad; slower is a touch, not a blow
  float give = 0.5f;         // lean rate (radians a second) per m/s of a blow at the top
  float stiffness = 40.0f;   // the base's spring (1/s^2) and damping (1/s)
  float damping = 5.0f;

  // Every knock of any dummy since the program started, and the last one's
  // point and speed.
  static int hitCount() { return hits_; }
  static Vector3 lastHitPoint() { return lastPoint_; }
  static float lastHitSpeed() { return lastSpeed_; }
  // How far it leans now, in degrees.
  float leanDegrees() const;

 protected:
  void Start() override;
  void LateUpdate() override;

 private:
  struct Fist {
    Vector3 last;
    bool known = false, inside = false;
  };
  void Watch(Transform* hand, Fist& f, float dt);

  Fist left_, right_;
  Vector3 lean_, leanRate_;  // a horizontal axis-angle (radians) and its rate
  Vector3 base_;
  Quaternion rest_;
  static inline int hits_ = 0;
  static inline Vector3 lastPoint_;
  static inline float lastSpeed_ = 0;
};

}  // namespace endzone
