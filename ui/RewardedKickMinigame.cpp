#include "ui/RewardedKickMinigame.h"

#include "platform/registration.h"

namespace endzone {

Ref<RewardedKickMinigame> RewardedKickMinigame::inst;

void RewardedKickMinigame::Awake() {
  inst = this;
}

void RewardedKickMinigame::SetUpKick() {
  // The player's kick set-up arrives with the kick; until then the popup's
  // own continue button moves on.
}

ENDZONE_REGISTER(RewardedKickMinigame, t) {
  t.Field("complete", &RewardedKickMinigame::complete);
  t.Op("SetUpKick", &RewardedKickMinigame::SetUpKick);
  t.Op("SetComplete", &RewardedKickMinigame::SetComplete);
}

}  // namespace endzone
