/*
 * Turns the object a little further each frame, from whatever angle it has.
 */
#include "props/Rotator.h"

#include "platform/registration.h"

namespace endzone {

void Rotator::Awake() {
  if (randomStart) transform()->Rotate(Vector3::forward(), Random::Range(0.0f, 360.0f), Space::Self);
}

void Rotator::Update() {
  // With speed 3, a frame of 0.02 s turns it by 6 degrees.
  transform()->Rotate(Vector3::forward(), speed * Time::deltaTime() / 0.01f, Space::Self);
}

}  // namespace endzone

using endzone::Rotator;
ENDZONE_REGISTER(Rotator, t) {
  t.Field("speed", &Rotator::speed);
  t.Field("randomStart", &Rotator::randomStart);
}
