/*
 * Copies the main camera's orientation, upside down, onto the object in each physics step; without
 * a main camera the object keeps its rotation.
 */
#include "ui/Billboard.h"

#include "platform/registration.h"
#include "platform/rendering.h"

namespace endzone {

void Billboard::FixedUpdate() {
  Camera* cam = Camera::main();
  if (!cam) return;
  Quaternion r = cam->transform()->rotation();
  Transform* t = transform();
  t->LookAt(t->position() + r * Vector3::forward(), r * Vector3::down());
}

}  // namespace endzone

using endzone::Billboard;
ENDZONE_REGISTER(Billboard, t) {
  (void)t;
}
