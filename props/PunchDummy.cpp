/*
 * Makes a pad lean when a fist hits it and spring back upright. Each LateUpdate runs Watch on both
 * hands, which may add to leanRate_, then advances the spring and rebuilds the rotation from
 * rest_. lean_ is a vector whose direction is the tilt axis and whose length is the angle in
 * radians.
 */
#include "props/PunchDummy.h"

#include <cmath>

#include "platform/registration.h"

namespace endzone {

void PunchDummy::Start() {
  base_ = transform()->position();
  rest_ = transform()->rotation();
}

float PunchDummy::leanDegrees() const {
  return lean_.magnitude() * Mathf::Rad2Deg;
}

// After the animation's constraints have put the hands where they are drawn.
void PunchDummy::LateUpdate() {
  const float dt = Time::deltaTime();
  // Watch divides by dt, so a frame in which no time passes is skipped.
  if (dt <= 0) return;
  Watch(rightHand.get(), right_, dt);
  Watch(leftHand.get(), left_, dt);
  // Spring-damper back to upright, solved for the end of the frame so it
  // holds at any frame rate.
  const float h = dt;
  // The spring and damping forces use the new rate and lean, not the old ones; solving for the new
  // rate gives this divisor, which keeps growing with h and so stops long frames from overshooting
  // wildly.
  leanRate_ = (leanRate_ - lean_ * (stiffness * h)) * (1.0f / (1.0f + damping * h + stiffness * h * h));
  lean_ += leanRate_ * h;
  const float angle = lean_.magnitude();
  const Quaternion tilt =
      angle > 1e-6f ? Quaternion::AngleAxis(angle * Mathf::Rad2Deg, lean_ / angle) : Quaternion::identity();
  transform()->SetRotation(tilt * rest_);
}

void PunchDummy::Watch(Transform* hand, Fist& f, float dt) {
  if (!hand) return;
  const Vector3 p = hand->position();
  // The first sighting has no earlier position, so its speed is zero and cannot count as a blow.
  const Vector3 v = f.known ? (p - f.last) / dt : Vector3{};
  f.last = p;
  f.known = true;
  // Measured from the resting place, so the pad is tested as an upright cylinder even while it
  // leans.
  Vector3 out = p - base_;
  const float height = out.y;
  out.y = 0;
  const float off = out.magnitude();
  const bool inside = height >= bottom && height <= top && off <= radius + handRadius;
  const bool entered = inside && !f.inside;
  // Stored before the speed test: a fist that enters too slowly must leave the pad before it can
  // land a blow.
  f.inside = inside;
  if (!entered || off < 1e-4f) return;
  const Vector3 away = out / -off;  // from the fist into the pad
  const float speed = Vector3::Dot(v, away);
  if (speed < minSpeed) return;
  // Leaning away from the blow is a turn about the horizontal axis across it.
  leanRate_ += Vector3::Cross(Vector3::up(), away) * (speed * give * height / top);
  ++hits_;
  lastPoint_ = p;
  lastSpeed_ = speed;
}

}  // namespace endzone

using endzone::PunchDummy;
ENDZONE_REGISTER(PunchDummy, t) {
  t.Field("leftHand", &PunchDummy::leftHand, "the left fist it watches for blows");
  t.Field("rightHand", &PunchDummy::rightHand, "the right fist it watches for blows");
  t.Field("radius", &PunchDummy::radius, "the pad's radius about the dummy's upright axis, in metres");
  t.Field("bottom", &PunchDummy::bottom, "the pad's lowest point above the dummy's root, in metres");
  t.Field("top", &PunchDummy::top, "the pad's highest point above the dummy's root, in metres");
  t.Field("handRadius", &PunchDummy::handRadius, "a fist's radius in metres");
  t.Field("minSpeed", &PunchDummy::minSpeed,
          "slowest fist speed towards the pad that counts as a blow, in metres per second");
  t.Field("give", &PunchDummy::give, "lean rate in radians per second per metre per second of a blow at the pad's top");
  t.Field("stiffness", &PunchDummy::stiffness, "spring of the base pulling it upright, in 1/s^2");
  t.Field("damping", &PunchDummy::damping, "damping of the base's spring, in 1/s");
}
