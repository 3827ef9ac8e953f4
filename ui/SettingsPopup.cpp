/*
 * Makes the popup's ShowPrivacy callable through registration, though its body is empty.
 */
#include "ui/SettingsPopup.h"

#include "platform/registration.h"

using endzone::SettingsPopup;
ENDZONE_REGISTER(SettingsPopup, t) {
  t.Op("ShowPrivacy", &SettingsPopup::ShowPrivacy);
}
