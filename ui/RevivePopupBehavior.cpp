/*
 * Enabling the popup schedules a call by name one second later, and that call activates the
 * give-up button when its reference is set.
 */
#include "ui/RevivePopupBehavior.h"

#include "platform/registration.h"

namespace endzone {

void RevivePopupBehavior::OnEnable() {
  Invoke("EnableGiveUp", 1.0f);
}

void RevivePopupBehavior::EnableGiveUp() {
  if (GameObject* b = giveUpBtn.get()) b->SetActive(true);
}

ENDZONE_REGISTER(RevivePopupBehavior, t) {
  t.Field("playBtn", &RevivePopupBehavior::playBtn);
  t.Field("giveUpBtn", &RevivePopupBehavior::giveUpBtn);
  t.Op("EnableGiveUp", &RevivePopupBehavior::EnableGiveUp);
}

}  // namespace endzone
