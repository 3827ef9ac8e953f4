/*
 * Works out each frame the signed angle between the player's facing and the danger, both flattened
 * to the ground plane, and turns the canvas arrow by it. Update chooses the incoming direction and
 * GetHitAngle makes the angle of it. PinToEdge reads the rotation just written, so the turn has to
 * come before the placing.
 */
#include "ui/DangerIndicator.h"

#include <cmath>

#include "platform/registration.h"
#include "platform/rendering.h"

namespace endzone {

float DangerIndicator::GetHitAngle(const Transform* player, Vector3 incomingDir) {
  Vector3 f = Vector3::ProjectOnPlane(player->forward(), Vector3::up());
  Vector3 t{-incomingDir.x, 0, -incomingDir.z};
  // atan2 of the up component of f x t over the dot: -180..180, and 0 for a
  // zero vector, which has no direction to point at.
  float cross = f.z * t.x - f.x * t.z;
  float dot = f.x * t.x + f.z * t.z;
  if (cross == 0 && dot == 0) return 0;
  return std::atan2(cross, dot) * Mathf::Rad2Deg;
}

void DangerIndicator::Update() {
  if (!indicator || !otherTransform || !player) return;
  Vector3 incoming =
      useDirection ? otherTransform->forward() : (player->position() - otherTransform->position()).normalized();
  angle_ = GetHitAngle(player.get(), incoming);
  // The angle grows clockwise and the rotation counter-clockwise, hence the sign: danger at the
  // player's right gives 90 and a rotation of -90.
  indicator->rotation = -angle_;
  if (pinToEdge) PinToEdge(indicator.get());
}

void DangerIndicator::PinToEdge(RectTransform* arrow) const {
  RectTransform* area = arrow->parentRect();
  ScreenRect r = area ? area->screenRect() : ScreenRect{0, 0, float(Screen::width()), float(Screen::height())};
  float a = arrow->rotation * Mathf::Deg2Rad;  // counter-clockwise from up
  Vector2 dir{-std::sin(a), std::cos(a)};
  float sx = std::fabs(dir.x) > 1e-6f ? r.width * 0.5f / std::fabs(dir.x) : 1e30f;
  float sy = std::fabs(dir.y) > 1e-6f ? r.height * 0.5f / std::fabs(dir.y) : 1e30f;
  // The nearer side is where the ray leaves the rectangle. In a 200 by 100 area a rotation of -90
  // gives sx = 100 and sy = 1e30, so the arrow lands 100 right of the centre.
  arrow->SetScreenPosition(r.center() + dir * std::min(sx, sy));
}

}  // namespace endzone

using endzone::DangerIndicator;
ENDZONE_REGISTER(DangerIndicator, t) {
  t.Field("indicator", &DangerIndicator::indicator);
  t.Field("otherTransform", &DangerIndicator::otherTransform);
  t.Field("player", &DangerIndicator::player);
  t.Field("useDirection", &DangerIndicator::useDirection);
  t.Field("pinToEdge", &DangerIndicator::pinToEdge);
}
