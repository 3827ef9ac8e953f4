// RewardedKickMinigame: the kick popup's controller. The instance created
// last wins. For now it only opens: the gauge, the tap and the kick join it
// with the kick itself.
#pragma once

#include "platform/engine.h"

namespace endzone {

class RewardedKickMinigame : public Component {
 public:
  // Once set, a later win popup of this scene skips the level bookkeeping.
  bool complete = false;

  static Ref<RewardedKickMinigame> inst;

  // Scheduled by the HUD when the popup opens: the player's kick set-up.
  void SetUpKick();
  void SetComplete() { complete = true; }

 protected:
  void Awake() override;
};

}  // namespace endzone
