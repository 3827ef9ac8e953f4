// LoaderScreen: the start-up card's progress bar. The wait for the remote
// configuration has no known length, so the bar eases towards nine tenths
// while it lasts and fills once the configuration is ready and the main
// scene is on its way.
#pragma once

#include "platform/engine.h"
#include "platform/ui.h"

namespace endzone {

class LoaderScreen : public Component {
 public:
  static constexpr float kWaitingShare = 0.9f;  // the most the bar shows before the configuration is ready

  Ref<Image> progressFill;
  float easeSeconds = 1.5f;  // the bar covers 63% of the way to nine tenths in this time

  float progress() const { return progress_; }

 protected:
  void OnEnable() override;
  void Update() override;

 private:
  void Show();
  float waited_ = 0.0f;
  float progress_ = 0.0f;
};

}  // namespace endzone
