/*
 * Works out the bar's fill from the time waited, starting again whenever the card is enabled;
 * readiness overrides the easing at once.
 */
#include "ui/LoaderScreen.h"

#include <cmath>

#include "flow/RemoteConfigHelper.h"
#include "platform/registration.h"

namespace endzone {

void LoaderScreen::OnEnable() {
  waited_ = 0.0f;
  Show();
}

void LoaderScreen::Update() {
  // Unscaled: a paused clock must not freeze the card.
  waited_ += Time::unscaledDeltaTime();
  Show();
}

void LoaderScreen::Show() {
  if (RemoteConfigHelper::isRemoteReady) {
    progress_ = 1.0f;
  } else {
    // With 1.5 s waited and easeSeconds 1.5, ease is 0.632 and the bar shows 0.569. Zero or less
    // skips the division and shows 0.9 straight away.
    const float ease = easeSeconds > 0.0f ? 1.0f - std::exp(-waited_ / easeSeconds) : 1.0f;
    progress_ = kWaitingShare * ease;
  }
  if (Image* fill = progressFill.get()) fill->SetFillAmount(progress_);
}

ENDZONE_REGISTER(LoaderScreen, t) {
  t.Field("progressFill", &LoaderScreen::progressFill, "the loader card's progress bar fill");
  t.Field("easeSeconds", &LoaderScreen::easeSeconds,
          "seconds in which the bar covers 63% of the way to nine tenths while the configuration is awaited");
}

}  // namespace endzone
