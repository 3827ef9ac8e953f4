/*
 * Projects the objective's world position through the main camera on each physics step and moves
 * the image's RectTransform to that pixel.
 */
#include "ui/UIFollowGameobject.h"

#include "platform/registration.h"
#include "platform/rendering.h"
#include "platform/ui.h"

namespace endzone {

void UIFollowGameobject::FixedUpdate() {
  // Looked up on every step, so a change of main camera takes effect at the next one.
  Camera* cam = Camera::main();
  GameObject* image = objectiveImage.get();
  RectTransform* rect = image ? image->GetComponent<RectTransform>() : nullptr;
  if (!cam || !objective || !rect) return;
  Vector3 p = cam->WorldToScreenPoint(objective->transform()->position());
  rect->SetScreenPosition({p.x, p.y});
}

}  // namespace endzone

using endzone::UIFollowGameobject;
ENDZONE_REGISTER(UIFollowGameobject, t) {
  t.Field("objective", &UIFollowGameobject::objective);
  t.Field("objectiveImage", &UIFollowGameobject::objectiveImage);
}
