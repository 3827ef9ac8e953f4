/*
 * Turns an object about its own z axis in step with frame time, from a random starting angle if
 * asked for in Awake.
 */
#include "props/Rotator.h"

#include "platform/registration.h"

namespace endzone {

void Rotator::Awake() {
  if (randomStart) transform()->Rotate(Vector3::forward(), Random::Range(0.0f, 360.0f), Space::Self);
}

void Rotator::Update() {
  // Dividing by 0.01 multiplies by 100: speed 3 over a 0.02 s frame turns it 6 degrees.
  transform()->Rotate(Vector3::forward(), speed * Time::deltaTime() / 0.01f, Space::Self);
}

}  // namespace endzone

using endzone::Rotator;
ENDZONE_REGISTER(Rotator, t) {
  t.Field("speed", &Rotator::speed,
          "turn rate about the object's own z axis, in hundreds of degrees per second (3 is 300 degrees a second)");
  t.Field("randomStart", &Rotator::randomStart, "start at an angle drawn from the seed, so spinners are not in step");
}
