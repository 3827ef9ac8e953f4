// CanvasAlpha: lets an Animator fade the label and the image on its object
// (the clips' "alpha" curve), since canvas widgets take no animated floats.
#pragma once

#include "platform/animation.h"
#include "platform/engine.h"

namespace endzone {

class CanvasAlpha final : public Component, public AnimatedFloatTarget {
 public:
  void SetAnimatedFloat(std::string_view property, float value) override;
};

}  // namespace endzone
