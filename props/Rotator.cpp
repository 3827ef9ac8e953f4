#include "props/Rotator.h"

#include "platform/registration.h"

namespace endzone {

void Rotator::Awake() {
  if (randomStart) transform()->Rotate(Vector3::forward(), Random::Range(0.0f, 360.0f), Space::Self);
}

float Rotator::PredictSweeps(float step, std::span<HazardSweep> out) const {
  const Transform* rotor = transform();
  if (rotor->childCount() == 0) return 0.0f;
  const Transform* bar = rotor->GetChild(0);
  const Vector3 centre = rotor->position(), axis = rotor->forward();
  const Vector3 arm = rotor->right() * (0.5f * bar->lossyScale().x);
  for (size_t k = 0; k < out.size(); ++k) {
    const Vector3 a = Quaternion::AngleAxis(speed * 100.0f * step * float(k), axis) * arm;
    out[k] = {centre - a, centre + a, true};
  }
  return 0.5f * bar->lossyScale().y;
}

void Rotator::Update() {
  transform()->Rotate(Vector3::forward(), speed * Time::deltaTime() / 0.01f, Space::Self);
}

}  // namespace endzone

using endzone::Rotator;
ENDZONE_REGISTER(Rotator, t) {
  t.Field("speed", &Rotator::speed,
          "turn rate about the object's own z axis, in hundreds of degrees per second (3 is 300 degrees a second)");
  t.Field("randomStart", &Rotator::randomStart, "start at an angle drawn from the seed, so spinners are not in step");
}
