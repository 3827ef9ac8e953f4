// CharacterControls: the platformer-template character a kill zone sends
// back. It remembers where it was created and can return there.
#pragma once

#include "platform/engine.h"

namespace endzone {

class CharacterControls : public Component {
 public:
  Vector3 checkPoint;

  void LoadCheckPoint();

 protected:
  void Awake() override;
};

}  // namespace endzone
