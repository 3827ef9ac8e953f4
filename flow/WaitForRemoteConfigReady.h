// WaitForRemoteConfigReady: in the loader scene, opens "MainScene" once the
// remote configuration is ready.
#pragma once

#include "platform/engine.h"

namespace endzone {

class WaitForRemoteConfigReady : public Component {
 public:
  void LoadMainGameScene(bool isRemoteConfigReady);

 protected:
  void Awake() override;
};

}  // namespace endzone
