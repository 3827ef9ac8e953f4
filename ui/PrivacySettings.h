// PrivacySettings: the privacy panel of the settings popup. Opening it asks
// the ads service which buttons this user needs: the consent screen alone,
// or the privacy policy and the terms of use. Each button forwards to the
// service, whose screens they are. With adverts switched off there is no
// service to ask and no button is offered.
#pragma once

#include "platform/engine.h"

namespace endzone {

class PrivacySettings : public Component {
 public:
  Ref<GameObject> privSetBtn;
  Ref<GameObject> privPolBtn;
  Ref<GameObject> termsOfUseBtn;

  void ShowPrivacySettingsPopup();
  void ShowPrivacySettings();
  void ShowPrivacyPolicy();
  void ShowTermsOfUse();
  // The panel's close button (the panel is this object).
  void HidePrivacySettingsPopup();
};

}  // namespace endzone
