// CameraDirectorSetup: hands the player to the camera director on the same
// object when a level starts, so the level files need not name the targets.
// With `delayedFocusOnPlayer` the scene's targets hold for 2 s and then the
// director follows the player controller's own transform.
#pragma once

#include "platform/engine.h"

namespace endzone {

class CameraDirector;

class CameraDirectorSetup : public Component {
 public:
  bool delayedFocusOnPlayer = false;

  void SearchForPlayer();

 protected:
  void Start() override;

 private:
  Ref<CameraDirector> cinema;
};

}  // namespace endzone
