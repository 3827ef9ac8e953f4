/*
 * Works out each frame, and on being enabled, how far the danger lies from the player's facing,
 * and turns the canvas arrow by that angle. Refresh drives it all: find the player, compute the
 * angle, decide visibility, rotate, then optionally move the arrow to the edge. The order matters,
 * because the edge placement reads the rotation just set.
 */
#include "ui/DangerIndicator.h"

#include <cmath>

#include "platform/registration.h"
#include "platform/rendering.h"
#include "player/PlayerTrigger.h"
#include "player/PuppetLocomotion.h"

namespace endzone {

// With the player at the origin facing (0,0,1) and the danger at (5,0,0), the incoming direction
// is (-1,0,0) and t is (1,0,0). Then cross is 1 and dot is 0, which gives 90: danger on the right
// is positive.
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

// Depth is tested as well as x and y, since a point behind the camera can still project inside the
// picture. Points exactly on the border count as on screen.
bool DangerIndicator::OffScreen(Vector3 world) {
  Camera* cam = Camera::main();
  if (!cam) return false;
  const Vector3 p = cam->WorldToScreenPoint(world);
  return p.z <= 0 || p.x < 0 || p.y < 0 || p.x > float(Screen::width()) || p.y > float(Screen::height());
}

// Resolved on each refresh, so a player who appears or is replaced later is picked up.
Transform* DangerIndicator::Player() const {
  if (Transform* p = player.get()) return p;
  PlayerTrigger* trigger = PlayerTrigger::instance;
  PuppetLocomotion* motion = trigger ? trigger->motion.get() : nullptr;
  return motion ? motion->transform() : nullptr;
}

// Shown again: decide before the first picture, not after it.
void DangerIndicator::OnEnable() {
  Refresh();
}

void DangerIndicator::Update() {
  Refresh();
}

// With the arrow, the source or the player missing, the arrow keeps its last state.
void DangerIndicator::Refresh() {
  Transform* p = Player();
  if (!indicator || !otherTransform || !p) return;
  Vector3 incoming =
      useDirection ? otherTransform->forward() : (p->position() - otherTransform->position()).normalized();
  angle_ = GetHitAngle(p, incoming);
  if (onlyOffScreen) {
    const bool show = OffScreen(otherTransform->position());
    GameObject* arrow = indicator->gameObject();
    // The object is switched only on a change, and a hidden arrow is neither turned nor placed.
    if (arrow->activeSelf() != show) arrow->SetActive(show);
    if (!show) return;
  }
  // The canvas rotation runs counter-clockwise, the hit angle clockwise, hence the minus.
  indicator->rotation = -angle_;
  if (pinToEdge) PinToEdge(indicator.get());
}

void DangerIndicator::PinToEdge(RectTransform* arrow) const {
  RectTransform* area = arrow->parentRect();
  ScreenRect r = area ? area->screenRect() : ScreenRect{0, 0, float(Screen::width()), float(Screen::height())};
  float a = arrow->rotation * Mathf::Deg2Rad;  // counter-clockwise from up
  Vector2 dir{-std::sin(a), std::cos(a)};
  // Each value is the distance along dir to one pair of edges, and the smaller is met first. In a
  // 400 by 200 area at rotation -45, sx is about 283 and sy about 141, so the arrow lands 100
  // right and 100 up, on the top edge. A near-zero component gets a huge distance instead of a
  // division by zero.
  float sx = std::fabs(dir.x) > 1e-6f ? r.width * 0.5f / std::fabs(dir.x) : 1e30f;
  float sy = std::fabs(dir.y) > 1e-6f ? r.height * 0.5f / std::fabs(dir.y) : 1e30f;
  arrow->SetScreenPosition(r.center() + dir * std::min(sx, sy));
}

}  // namespace endzone

using endzone::DangerIndicator;
ENDZONE_REGISTER(DangerIndicator, t) {
  t.Field("indicator", &DangerIndicator::indicator, "the arrow on the canvas, drawn pointing up");
  t.Field("otherTransform", &DangerIndicator::otherTransform, "the source of danger the arrow points to");
  t.Field("player", &DangerIndicator::player,
          "whose facing the arrow is relative to; the player's locomotion when unset");
  t.Field("useDirection", &DangerIndicator::useDirection,
          "point along the source's heading instead of towards its position");
  t.Field("pinToEdge", &DangerIndicator::pinToEdge,
          "also place the arrow on the edge of its parent rectangle, in the arrow's direction from the centre");
  t.Field("onlyOffScreen", &DangerIndicator::onlyOffScreen,
          "show the arrow only while the source is off the screen or behind the camera");
}
