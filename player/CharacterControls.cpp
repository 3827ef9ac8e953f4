/*
 * Awake overwrites checkPoint with the object's position, and LoadCheckPoint moves the object back
 * there; only the position is restored, not the rotation, and the return is registered as a named
 * operation.
 */
#include "player/CharacterControls.h"

#include "platform/registration.h"

namespace endzone {

void CharacterControls::Awake() {
  checkPoint = transform()->position();
}

void CharacterControls::LoadCheckPoint() {
  transform()->SetPosition(checkPoint);
}

}  // namespace endzone

using endzone::CharacterControls;
ENDZONE_REGISTER(CharacterControls, t) {
  t.Field(
      "checkPoint", &CharacterControls::checkPoint,
      "where a kill zone sends it back, world metres; set to where it stands on awake, so a scene's value is replaced");
  t.Op("LoadCheckPoint", &CharacterControls::LoadCheckPoint);
}
