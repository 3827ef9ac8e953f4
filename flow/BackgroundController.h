// BackgroundController: the backdrop behind the advert banner, in the main
// scene. It listens to the banner heights for the life of its object and
// keeps the size and place the scene gives the backdrop. The first live
// instance wins; a later one (the main scene loaded again) removes its object
// before subscribing. The advert switch hides the backdrop, not this.
#pragma once

#include <cstdint>

#include "platform/engine.h"

namespace endzone {

class AdsService;
class RectTransform;

class BackgroundController : public Component {
 public:
  Ref<GameObject> backgroundImage;  // set in the scene

  static Ref<BackgroundController> Instance;
  static int32_t backgroundLastHeight;

  GameObject* backdrop() const { return backgroundImage.get(); }
  RectTransform* rect() const { return backgroundRect.get(); }

 protected:
  void Awake() override;
  void OnDestroy() override;

 private:
  void Setup();
  void ShowBannersBackground(int adHeight);

  Ref<RectTransform> backgroundRect;
  AdsService* service_ = nullptr;  // the one subscribed to
  uint32_t subscription_ = 0;
};

}  // namespace endzone
