// KickGaugeArrow: lets the kick gauge's Animator slide the arrow marker up
// and down (the clip's "arrowY" curve, UI units from the gauge's centre),
// since canvas rectangles take no animated positions of their own. A popup
// shrunk to fit the window (PopupLayout) shrinks the arrow's travel too.
#pragma once

#include "platform/animation.h"
#include "platform/engine.h"

namespace endzone {

class RectTransform;

class KickGaugeArrow final : public Component, public AnimatedFloatTarget {
 public:
  Ref<RectTransform> marker;

  void SetAnimatedFloat(std::string_view property, float value) override;
};

}  // namespace endzone
