#include "flow/UASetAds.h"

#include "platform/ads.h"
#include "platform/engine/type_builder.h"

namespace endzone {

bool UASetAds::_adsEnabled = false;

void UASetAds::Awake() {
  _adsEnabled = adsEnabled && !AdsServiceHost::Ads().AdvertsOff();
  if (_adsEnabled) return;
  if (GameObject* bg = bannerBG.get()) bg->SetActive(false);
  if (GameObject* host = vaskManager.get()) host->SetActive(false);
}

ENDZONE_REGISTER(UASetAds, t) {
  t.Field("adsEnabled", &UASetAds::adsEnabled);
  t.Field("bannerBG", &UASetAds::bannerBG);
  t.Field("vaskManager", &UASetAds::vaskManager);
}

}  // namespace endzone
