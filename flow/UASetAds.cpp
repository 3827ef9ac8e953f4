#include "flow/UASetAds.h"

#include "platform/ads.h"
#include "platform/registration.h"

namespace endzone {

bool UASetAds::_adsEnabled = false;

void UASetAds::Awake() {
  _adsEnabled = adsEnabled && !AdsServiceHost::Ads().AdvertsOff();
  if (_adsEnabled) return;
  if (GameObject* bg = bannerBG.get()) bg->SetActive(false);
  if (GameObject* host = vaskManager.get()) {
    // Its own DontDestroyMe never wakes on a hidden object, and the host must
    // outlive MainScene to answer while hidden.
    Object::DontDestroyOnLoad(host);
    host->SetActive(false);
  }
}

ENDZONE_REGISTER(UASetAds, t) {
  t.Field("adsEnabled", &UASetAds::adsEnabled,
          "adverts on; off hides the banner backdrop and the ads host, and the game shows no adverts");
  t.Field("bannerBG", &UASetAds::bannerBG, "the banner backdrop object, hidden when adverts are off");
  t.Field("vaskManager", &UASetAds::vaskManager, "the AdsServiceHost object, hidden when adverts are off");
}

}  // namespace endzone
