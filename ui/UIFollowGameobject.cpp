/*
 * Projects the objective's position through the main camera and writes the resulting pixel to the
 * image's RectTransform. Enabling runs the same placement as the physics step, so the image
 * needn't wait for the next step to be in position.
 */
#include "ui/UIFollowGameobject.h"

#include "platform/registration.h"
#include "platform/rendering.h"
#include "platform/ui.h"

namespace endzone {

void UIFollowGameobject::OnEnable() {
  Follow();
}

void UIFollowGameobject::FixedUpdate() {
  Follow();
}

void UIFollowGameobject::Follow() {
  Camera* cam = Camera::main();
  GameObject* image = objectiveImage.get();
  RectTransform* rect = image ? image->GetComponent<RectTransform>() : nullptr;
  // With anything missing, the image keeps its last position and visibility.
  if (!cam || !objective || !rect) return;
  Vector3 p = cam->WorldToScreenPoint(objective->transform()->position());
  if (hideBehindCamera) {
    // Behind the camera the projection comes out mirrored onto the screen.
    const bool show = p.z > 0;
    if (image->activeSelf() != show) image->SetActive(show);
    // A depth of 0 or -2 ends here with the position untouched; once depth is positive, the same
    // call shows and places the image.
    if (!show) return;
  }
  rect->SetScreenPosition({p.x, p.y});
}

}  // namespace endzone

using endzone::UIFollowGameobject;
ENDZONE_REGISTER(UIFollowGameobject, t) {
  t.Field("objective", &UIFollowGameobject::objective, "the world object the image stays over");
  t.Field("objectiveImage", &UIFollowGameobject::objectiveImage,
          "the image on the canvas, placed at the object's projection every physics step");
  t.Field("hideBehindCamera", &UIFollowGameobject::hideBehindCamera,
          "hide the image while the object is behind the camera");
}
