// RevivePopupBehavior: shows the revive popup's give-up button 1 s after
// each time the popup opens, so the video offer is seen first.
#pragma once

#include "platform/engine.h"

namespace endzone {

class RevivePopupBehavior : public Component {
 public:
  Ref<GameObject> playBtn;
  Ref<GameObject> giveUpBtn;

  void EnableGiveUp();

 protected:
  void OnEnable() override;
};

}  // namespace endzone
