#include "app/autopilot_kick.h"

#include <iterator>

#include "flow/DataContainer.h"
#include "platform/engine.h"
#include "platform/rendering.h"
#include "platform/ui.h"
#include "ui/RewardedKickMinigame.h"

namespace endzone {

namespace {
// Two frames of arrow travel at the gauge's sweep speed, with room to spare.
constexpr float kMargin = 24.0f;
}  // namespace

bool ArrowWellInside(float y, int multiplier, float margin) {
  return RewardedKickMinigame::MultiplierAt(y - margin) == multiplier &&
         RewardedKickMinigame::MultiplierAt(y) == multiplier &&
         RewardedKickMinigame::MultiplierAt(y + margin) == multiplier;
}

KickMove PlanKick(KickAim& aim, Vector2* tapAt) {
  RewardedKickMinigame* kick = RewardedKickMinigame::inst.get();
  if (!kick || !kick->gameObject()->activeInHierarchy()) return KickMove::NotShown;
  if (kick->tapped()) return KickMove::Wait;
  if (aim.multiplier == 0) {
    // Mostly the top bands, as a player would try; sometimes a worse one.
    static constexpr int kChoices[] = {5, 5, 5, 4, 4, 3, 2};
    aim.multiplier = kChoices[Random::Range(0, int(std::size(kChoices)))];
    Debug::Log("Autopilot: kick aims for x", aim.multiplier);
  }
  if (!ArrowWellInside(kick->arrowY(), aim.multiplier, kMargin)) return KickMove::Wait;
  const RectTransform* rect = kick->GetComponent<RectTransform>();
  *tapAt = rect ? rect->screenRect().center() : Vector2{Screen::width() * 0.5f, Screen::height() * 0.5f};
  return KickMove::Tap;
}

bool KickCountUpRunning() {
  DataContainer* store = DataContainer::inst.get();
  return store && store->countingUp();
}

}  // namespace endzone
