// SettingsPopup: the settings popup's own component. Its privacy button does
// nothing: the privacy panel opens from the HUD's settings button.
#pragma once

#include "platform/engine.h"

namespace endzone {

class SettingsPopup : public Component {
 public:
  void ShowPrivacy() {}
};

}  // namespace endzone
