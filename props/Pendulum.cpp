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

float Pendulum::PredictSweeps(float step, std::span<HazardSweep> out) const {
  const Transform* pivot = transform();
  const Transform* weight = pivot->childCount() > 0 ? pivot->GetChild(pivot->childCount() - 1) : nullptr;
  if (!weight) return 0.0f;
  const float arm = -weight->localPosition().y;
  const float radius = 0.5f * weight->lossyScale().x;
  const Quaternion parent = pivot->parent() ? pivot->parent()->rotation() : Quaternion::identity();
  const float now = Time::time();
  for (size_t k = 0; k < out.size(); ++k) {
    const float at = now + step * float(k);
    const float angle = limit * std::sin(at + random * speed);
    const Vector3 pos =
        pivot->position() + parent * (Quaternion::AngleAxis(angle, Vector3::forward()) * Vector3{0, -arm, 0});
    // Only the low part of the swing reaches a runner: the weight's underside below his head.
    out[k] = {pos, pos, pos.y - radius <= 2.0f};
  }
  return radius;
}

void Pendulum::Update() {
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
