// UIFollowGameobject: keeps a canvas image over a world object, placed by
// the object's projection in screen pixels every physics step. Nothing is
// clipped: an object behind the camera still gets a (mirrored) point, unless
// `hideBehindCamera` hides the image while it is there.
#pragma once

#include "platform/engine.h"

namespace endzone {

class UIFollowGameobject : public Component {
 public:
  Ref<GameObject> objective;       // the world object
  Ref<GameObject> objectiveImage;  // the image on the canvas
  bool hideBehindCamera = false;

  // Places (and shows or hides) the image now.
  void Follow();

 protected:
  void OnEnable() override;
  void FixedUpdate() override;
};

}  // namespace endzone
