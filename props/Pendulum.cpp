/*
 * Computes the swing angle afresh from game time each frame instead of adding up steps, so the
 * frame rate cannot make it drift.
 */
#include "props/Pendulum.h"

#include <cmath>

#include "platform/registration.h"

namespace endzone {

void Pendulum::Awake() {
  if (randomStart) random = Random::Range(0.0f, 1.0f);
}

// In place before the first physics step, so the weight does not fly there.
void Pendulum::Start() {
  Update();
}

void Pendulum::Update() {
  // `speed` shifts the phase and leaves the period alone: a draw of 0.5 at speed 1.5 starts 0.75
  // radians in, about 51 degrees for a limit of 75.
  float angle = limit * std::sin(Time::time() + random * speed);
  transform()->SetLocalRotation(Quaternion::AngleAxis(angle, Vector3::forward()));
}

}  // namespace endzone

using endzone::Pendulum;
ENDZONE_REGISTER(Pendulum, t) {
  t.Field("speed", &Pendulum::speed,
          "scales the random start phase: the swing starts up to this many radians into its cycle, which takes 2 pi "
          "seconds");
  t.Field("limit", &Pendulum::limit, "swing amplitude about the local z axis, in degrees either side");
  t.Field("randomStart", &Pendulum::randomStart, "start at a phase drawn from the seed, so pendulums are not in step");
}
