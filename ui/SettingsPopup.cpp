#include "ui/SettingsPopup.h"

#include "platform/engine/type_builder.h"

using endzone::SettingsPopup;
ENDZONE_REGISTER(SettingsPopup, t) {
  t.Op("ShowPrivacy", &SettingsPopup::ShowPrivacy);
}
