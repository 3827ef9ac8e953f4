// PopupLayout: keeps a full-screen popup readable at any window size. The
// popup's panel and everything on it are laid out in the scene for the
// reference resolution; this shrinks the lot about the centre when the
// screen (less the advert banner at the bottom, and a margin) is smaller
// than the panel, centres it above the banner, and shrinks each text that
// would run past its rectangle or come nearer than the margin to the panel's
// sides. While any popup shows, the run hint under it is hidden.
#pragma once

#include <vector>

#include "platform/engine.h"
#include "platform/math.h"

namespace endzone {

class RectTransform;
class Text;
class Image;

class PopupLayout : public Component {
 public:
  float margin = 24;  // canvas units: from the screen's edges, the banner and the panel's sides

  // How much the popup is shrunk now (1: as laid out) and how far up its
  // centre sits, in canvas units.
  float fitScale() const { return scale_; }
  float lift() const { return lift_; }

 protected:
  void Awake() override;
  void OnEnable() override;
  void OnDisable() override;
  void LateUpdate() override;

 private:
  struct Placed {
    Ref<RectTransform> rect;
    Vector2 position, size;
    bool direct;  // a child of the popup: it moves with the lift
  };
  struct Sized {
    Ref<Text> text;
    float fontSize;
  };
  struct Rounded {
    Ref<Image> image;
    float rounding;
  };
  void Collect(Transform* t, bool direct);
  void Fit();
  void FitTexts();
  static void ShowHint(bool on);

  std::vector<Placed> placed_;
  std::vector<Sized> texts_;
  std::vector<Rounded> images_;
  Vector2 half_;  // half the laid-out panel, canvas units
  float scale_ = 1, lift_ = 0;
  int screenW_ = 0, screenH_ = 0;
  float bannerTop_ = -1;
};

}  // namespace endzone
