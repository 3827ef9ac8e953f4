/*
 * Starts a one-second timer each time the component is enabled and shows the give-up button when
 * it fires.
 */
#include "ui/RevivePopupBehavior.h"

#include "platform/registration.h"

namespace endzone {

void RevivePopupBehavior::OnEnable() {
  Invoke("EnableGiveUp", 1.0f);
}

void RevivePopupBehavior::EnableGiveUp() {
  // With no button set, the timer fires and nothing changes.
  if (GameObject* b = giveUpBtn.get()) b->SetActive(true);
}

ENDZONE_REGISTER(RevivePopupBehavior, t) {
  t.Field("playBtn", &RevivePopupBehavior::playBtn,
          "the watch-video button; kept for scene files, unused by the logic");
  t.Field("giveUpBtn", &RevivePopupBehavior::giveUpBtn, "the give-up button, shown 1 s after the popup opens");
  t.Op("EnableGiveUp", &RevivePopupBehavior::EnableGiveUp);
}

}  // namespace endzone
