#include "flow/BackgroundController.h"

#include "platform/ads.h"
#include "platform/registration.h"
#include "platform/ui.h"

namespace endzone {

Ref<BackgroundController> BackgroundController::Instance;
int32_t BackgroundController::backgroundLastHeight = 0;

void BackgroundController::Awake() {
  if (Instance && Instance.get() != this) {
    Object::Destroy(gameObject());
    return;
  }
  Instance = this;
  Object::DontDestroyOnLoad(gameObject());
  Setup();
}

void BackgroundController::Setup() {
  if (GameObject* image = backgroundImage.get()) backgroundRect = image->GetComponent<RectTransform>();
  service_ = &AdsServiceHost::Ads();
  subscription_ =
      service_->BannerHeightChanged.Subscribe([this](int adHeight) { ShowBannersBackground(adHeight); }, this);
}

// The backdrop keeps the size the scene gives it, whatever the banner's.
void BackgroundController::ShowBannersBackground(int /*adHeight*/) {}

void BackgroundController::OnDestroy() {
  // A test's fake may be gone by now; only the live service is told.
  if (subscription_ && service_ == &AdsServiceHost::Ads()) service_->BannerHeightChanged.Unsubscribe(subscription_);
  subscription_ = 0;
}

}  // namespace endzone

using endzone::BackgroundController;
ENDZONE_REGISTER(BackgroundController, t) {
  t.Field("backgroundImage", &BackgroundController::backgroundImage,
          "the backdrop object behind the advert banner; it keeps the size and place the scene gives it");
}
