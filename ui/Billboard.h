// Billboard: turns its object along the camera's view every physics step:
// forward along the view, up along the camera's down (model the visuals to
// face that way).
#pragma once

#include "platform/engine.h"

namespace endzone {

class Billboard : public Component {
 protected:
  void FixedUpdate() override;
};

}  // namespace endzone
