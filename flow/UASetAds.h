// UASetAds: the advert switch of the main scene. With adverts off it hides
// the banner backdrop and the ads host; the rest of the game reads
// `_adsEnabled`. A service whose adverts are switched off turns it off too.
#pragma once

#include "platform/engine.h"

namespace endzone {

class UASetAds : public Component {
 public:
  bool adsEnabled = true;
  Ref<GameObject> bannerBG;
  Ref<GameObject> vaskManager;  // the AdsServiceHost object

  // The copy everyone reads; off until a switch has been applied.
  static bool _adsEnabled;

 protected:
  void Awake() override;
};

}  // namespace endzone
