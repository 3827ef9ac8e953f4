#include "ui/IKControlPoint.h"

#include <cmath>

#include "platform/joystick.h"
#include "platform/registration.h"
#include "platform/rendering.h"
#include "platform/ui.h"
#include "ui/RecordPositionOverTime.h"

namespace endzone {

void IKControlPoint::Start() {
  rectTransform = GetComponent<RectTransform>();
  // The drawn handle starts over the world point it stands for.
  if (Camera* cam = Camera::main(); cam && rectTransform) {
    Vector3 p = cam->WorldToScreenPoint(transform()->position());
    rectTransform->SetScreenPosition({p.x, p.y});
  }
}

void IKControlPoint::OnDrag() {
  // A hidden handle has finished recording: a finger still held on from
  // before must not end the recording a second time.
  Camera* cam = Camera::main();
  if (!cam || !isActiveAndEnabled()) return;
  Vector3 pointer = Input::mousePosition();
  // The handle's plane faces the camera through the handle's world point.
  // A ray along the plane misses it; the point at the handle's depth is
  // taken then, so the handle never jumps to infinity.
  Ray ray = cam->ScreenPointToRay(pointer);
  Vector3 normal = cam->transform()->forward();
  Vector3 onPlane = transform()->position();
  float along = Vector3::Dot(ray.direction, normal);
  float d = Vector3::Dot(onPlane - ray.origin, normal);
  float dist = std::abs(along) > 1e-6f ? d / along : d;
  transform()->SetPosition(ray.GetPoint(dist));
  if (RectTransform* r = rectTransform.get()) r->SetScreenPosition({pointer.x, pointer.y});
  if (RecordPositionOverTime* r = rec.get()) r->Record();
}

void IKControlPoint::OnRelease() {
  RecordPositionOverTime* r = rec.get();
  if (!r || !isActiveAndEnabled()) return;
  r->timeSpent = r->timeToRecord + 1;
  r->Record();
}

}  // namespace endzone

using endzone::IKControlPoint;
ENDZONE_REGISTER(IKControlPoint, t) {
  t.Field("rec", &IKControlPoint::rec, "the hand's recorder, given one sample per drag event and ended by the release");
  t.Op("OnDrag", &IKControlPoint::OnDrag);
  t.Op("OnRelease", &IKControlPoint::OnRelease);
}
